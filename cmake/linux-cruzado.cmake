# Cross-builds for another Linux architecture with Debian's cross compilers
# (g++-<triplet>), the target's libraries installed through multiarch
# (libgtest-dev:<arch>, libfuse3-dev:<arch>), and runs what it built under
# qemu-user, or natively where the kernel runs it (i386 on amd64). Included
# by the one-architecture files beside it, which set ALVO_PROCESSADOR,
# ALVO_TRIPLETO (the compiler's prefix), ALVO_MULTIARCH (the folder under
# /usr/lib), ALVO_QEMU (empty where the kernel runs it) and, if need be,
# ALVO_RAIZ_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ALVO_PROCESSADOR})
set(CMAKE_C_COMPILER ${ALVO_TRIPLETO}-gcc)
set(CMAKE_CXX_COMPILER ${ALVO_TRIPLETO}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ALVO_MULTIARCH})
# pkg-config looks at the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ALVO_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)

if(ALVO_QEMU)
  find_program(QEMU_ALVO ${ALVO_QEMU})
  if(QEMU_ALVO)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_ALVO})
    # A target whose C library the machine has not through multiarch runs on
    # the cross compiler's: here, and (by QEMU_LD_PREFIX, which its test
    # preset sets) in every program the tests start.
    if(ALVO_RAIZ_QEMU)
      list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${ALVO_RAIZ_QEMU})
    endif()
  endif()
endif()
