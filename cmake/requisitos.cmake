# Before anything else of a developer's preset is configured: on Debian and
# Ubuntu, every package the preset needs and the machine lacks is named in
# one message, rather than one failure at a time as each tool is looked for.
if(NOT QUIMBERLOSTAN_EXIGIR_TESTES OR DEFINED CACHE{QUIMBERLOSTAN_REQUISITOS_VISTOS})
  return()
endif()
find_program(DPKG_QUERY dpkg-query)
find_program(BASH bash)
if(NOT DPKG_QUERY OR NOT BASH)
  return()
endif()
# The steps of scripts/pacotes.txt this preset needs, asked of
# scripts/requisitos.sh as the scripts ask it.
set(passos compilar testes)
if(CMAKE_TOOLCHAIN_FILE MATCHES "mingw")
  set(passos compilar windows)
elseif(CMAKE_TOOLCHAIN_FILE MATCHES "/web\\.cmake$")
  set(passos compilar web web-testes)
elseif(QUIMBERLOSTAN_ARQUITETURA)
  # A cross build: the target's compiler and libraries, and qemu-user to
  # run what it builds where the kernel cannot (cmake/arquiteturas.txt).
  include(${CMAKE_CURRENT_LIST_DIR}/arquiteturas.cmake)
  arquitetura_ler(${QUIMBERLOSTAN_ARQUITETURA} alvo)
  set(passos compilar ${QUIMBERLOSTAN_ARQUITETURA})
  if(alvo_QEMU)
    list(APPEND passos qemu)
  endif()
elseif(CMAKE_CXX_COMPILER MATCHES "clang")
  list(APPEND passos clang)
  if(QUIMBERLOSTAN_SANITIZE OR QUIMBERLOSTAN_FUZZ)
    list(APPEND passos sanitizadores)
  endif()
else()
  list(APPEND passos gcc)
endif()
if(QUIMBERLOSTAN_EXE_WINDOWS)
  list(APPEND passos wine)
endif()
list(JOIN passos " " passos)
execute_process(COMMAND ${BASH} -c ". '${CMAKE_CURRENT_LIST_DIR}/../scripts/requisitos.sh' && em_falta $(pacotes_de ${passos})"
                OUTPUT_VARIABLE em_falta ERROR_QUIET)
string(STRIP "${em_falta}" em_falta)
if(em_falta)
  set(em_falta " ${em_falta}")
endif()
if(em_falta)
  message(FATAL_ERROR "This preset needs packages the machine lacks. Install them as root with\n"
                      "    apt-get install${em_falta}\n"
                      "(or, where sudo is set up, sudo apt-get install${em_falta}), or run ./scripts/testar.sh, "
                      "which installs them itself.")
endif()
set(QUIMBERLOSTAN_REQUISITOS_VISTOS ON CACHE INTERNAL "the preset's packages were all there")
