# Debian's armhf, built with g++-arm-linux-gnueabihf.
set(ALVO_PROCESSADOR armv7l)
set(ALVO_TRIPLETO arm-linux-gnueabihf)
set(ALVO_MULTIARCH arm-linux-gnueabihf)
set(ALVO_QEMU "qemu-arm-static")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
