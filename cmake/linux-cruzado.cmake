# Cross-builds for another Linux architecture Debian builds on, the one of
# cmake/arquiteturas.txt that QUIMBERLOSTAN_ARQUITETURA names (its preset
# passes its own name): with Debian's cross compiler (g++-<triplet>), the
# target's libraries found through multiarch (libgtest-dev:<arch>,
# libfuse3-dev:<arch>) where it has them, and what it builds run under
# qemu-user, or natively where the kernel runs it (i386 on amd64).
include(${CMAKE_CURRENT_LIST_DIR}/arquiteturas.cmake)
if(NOT QUIMBERLOSTAN_ARQUITETURA)
  arquiteturas_nomes(nomes)
  list(JOIN nomes " " nomes)
  message(FATAL_ERROR "Name the architecture with -DQUIMBERLOSTAN_ARQUITETURA=<one of: ${nomes}>, "
                      "or take its preset")
endif()
arquitetura_ler(${QUIMBERLOSTAN_ARQUITETURA} ALVO)
# The projects try_compile makes read this file again, and need the name too.
if(NOT "QUIMBERLOSTAN_ARQUITETURA" IN_LIST CMAKE_TRY_COMPILE_PLATFORM_VARIABLES)
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUIMBERLOSTAN_ARQUITETURA)
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ALVO_PROCESSADOR})
set(CMAKE_C_COMPILER ${ALVO_TRIPLETO}-gcc)
set(CMAKE_CXX_COMPILER ${ALVO_TRIPLETO}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ALVO_MULTIARCH})
# pkg-config looks at the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ALVO_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)

if(ALVO_QEMU)
  find_program(QEMU_ALVO ${ALVO_QEMU}-static)
  if(QEMU_ALVO)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_ALVO})
    # A target whose C library the machine has not through multiarch runs on
    # the cross compiler's: here, and (by QEMU_LD_PREFIX, which its test
    # preset sets) in every program the tests start.
    if(ALVO_RAIZ)
      list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${ALVO_RAIZ})
    endif()
  endif()
endif()
