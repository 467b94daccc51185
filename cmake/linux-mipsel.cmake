# Debian's mipsel (32-bit MIPS, little-endian), built with g++-mipsel-linux-gnu.
# Its C library and GoogleTest are not taken through multiarch: the program
# runs on the cross compiler's C library, and GoogleTest is built from its
# sources with the tests.
set(ALVO_PROCESSADOR mipsel)
set(ALVO_TRIPLETO mipsel-linux-gnu)
set(ALVO_MULTIARCH mipsel-linux-gnu)
set(ALVO_QEMU "qemu-mipsel-static")
set(ALVO_RAIZ_QEMU /usr/mipsel-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
