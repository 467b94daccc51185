# Debian's i386, built with g++-i686-linux-gnu.
set(ALVO_PROCESSADOR i686)
set(ALVO_TRIPLETO i686-linux-gnu)
set(ALVO_MULTIARCH i386-linux-gnu)
set(ALVO_QEMU "")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
