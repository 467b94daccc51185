# Debian's ppc64el (64-bit POWER, little-endian), built with g++-powerpc64le-linux-gnu.
# Its C library and GoogleTest are not taken through multiarch: the program
# runs on the cross compiler's C library, and GoogleTest is built from its
# sources with the tests.
set(ALVO_PROCESSADOR ppc64le)
set(ALVO_TRIPLETO powerpc64le-linux-gnu)
set(ALVO_MULTIARCH powerpc64le-linux-gnu)
set(ALVO_QEMU "qemu-ppc64le-static")
set(ALVO_RAIZ_QEMU /usr/powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
