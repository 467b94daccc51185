# Before anything else of a developer's preset is configured: on Debian and
# Ubuntu, every package the preset needs and the machine lacks is named in
# one message, rather than one failure at a time as each tool is looked for.
if(NOT QUIMBERLOSTAN_EXIGIR_TESTES OR DEFINED CACHE{QUIMBERLOSTAN_REQUISITOS_VISTOS})
  return()
endif()
find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG_QUERY)
  return()
endif()
set(pacotes cmake ninja-build make libgtest-dev pkg-config libfuse3-dev fuse3)
if(CMAKE_TOOLCHAIN_FILE MATCHES "mingw")
  set(pacotes cmake ninja-build g++-mingw-w64-x86-64 libgtest-dev wine zip)
elseif(CMAKE_CXX_COMPILER MATCHES "clang")
  list(APPEND pacotes clang)
  if(QUIMBERLOSTAN_SANITIZE OR QUIMBERLOSTAN_FUZZ)
    list(APPEND pacotes libclang-rt-dev)
  endif()
else()
  list(APPEND pacotes g++)
endif()
if(QUIMBERLOSTAN_EXE_WINDOWS)
  list(APPEND pacotes wine strace)
endif()
set(em_falta "")
foreach(pacote IN LISTS pacotes)
  execute_process(COMMAND ${DPKG_QUERY} -W -f=\${Status} ${pacote}
                  OUTPUT_VARIABLE estado ERROR_QUIET RESULT_VARIABLE resultado)
  if(NOT resultado EQUAL 0 OR NOT estado MATCHES "install ok installed")
    string(APPEND em_falta " ${pacote}")
  endif()
endforeach()
if(em_falta)
  message(FATAL_ERROR "This preset needs packages the machine lacks. Install them as root with\n"
                      "    apt-get install${em_falta}\n"
                      "(or, where sudo is set up, sudo apt-get install${em_falta}), or run ./scripts/testar.sh, "
                      "which installs them itself.")
endif()
set(QUIMBERLOSTAN_REQUISITOS_VISTOS ON CACHE INTERNAL "the preset's packages were all there")
