# Debian's mips64el (64-bit MIPS, little-endian), built with g++-mips64el-linux-gnuabi64.
# Its C library and GoogleTest are not taken through multiarch: the program
# runs on the cross compiler's C library, and GoogleTest is built from its
# sources with the tests.
set(ALVO_PROCESSADOR mips64el)
set(ALVO_TRIPLETO mips64el-linux-gnuabi64)
set(ALVO_MULTIARCH mips64el-linux-gnuabi64)
set(ALVO_QEMU "qemu-mips64el-static")
set(ALVO_RAIZ_QEMU /usr/mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
