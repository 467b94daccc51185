# Debian's riscv64 (from trixie on), built with g++-riscv64-linux-gnu.
# Its C library and GoogleTest are not taken through multiarch: the program
# runs on the cross compiler's C library, and GoogleTest is built from its
# sources with the tests.
set(ALVO_PROCESSADOR riscv64)
set(ALVO_TRIPLETO riscv64-linux-gnu)
set(ALVO_MULTIARCH riscv64-linux-gnu)
set(ALVO_QEMU "qemu-riscv64-static")
set(ALVO_RAIZ_QEMU /usr/riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cruzado.cmake)
