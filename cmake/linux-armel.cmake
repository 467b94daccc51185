# Debian's armel (ARM EABI, soft float), built with g++-arm-linux-gnueabi.
# Its C library and GoogleTest are not taken through multiarch: the program
# runs on the cross compiler's C library, and GoogleTest is built from its
# sources with the tests.
set(ALVO_PROCESSADOR arm)
set(ALVO_TRIPLETO arm-linux-gnueabi)
set(ALVO_MULTIARCH arm-linux-gnueabi)
set(ALVO_QEMU "qemu-arm-static")
set(ALVO_RAIZ_QEMU /usr/arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
