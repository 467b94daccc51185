# Debian's arm64, built with g++-aarch64-linux-gnu.
set(ALVO_PROCESSADOR aarch64)
set(ALVO_TRIPLETO aarch64-linux-gnu)
set(ALVO_MULTIARCH aarch64-linux-gnu)
set(ALVO_QEMU "qemu-aarch64-static")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
