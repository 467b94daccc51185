# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64),
# and runs what it built under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program stands alone: the C++ and GCC run-times are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(WINE NAMES wine64 wine)
if(WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE})
endif()

# MinGW-w64's own strip, which dates the .exe it rewrites by
# SOURCE_DATE_EPOCH; the build machine's strip would write the time of day.
find_program(QUIMBERLOSTAN_STRIP_MINGW x86_64-w64-mingw32-strip NO_CACHE)
if(QUIMBERLOSTAN_STRIP_MINGW)
  set(CMAKE_STRIP ${QUIMBERLOSTAN_STRIP_MINGW} CACHE FILEPATH "strip for the Windows build" FORCE)
endif()
