# Debian's s390x, built with g++-s390x-linux-gnu.
set(ALVO_PROCESSADOR s390x)
set(ALVO_TRIPLETO s390x-linux-gnu)
set(ALVO_MULTIARCH s390x-linux-gnu)
set(ALVO_QEMU "qemu-s390x-static")
# Its libc6 cannot sit beside amd64's when the two differ in version.
set(ALVO_RAIZ_QEMU /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
