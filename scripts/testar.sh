#!/usr/bin/env bash
# Builds and runs every test: the suite under g++, under clang++ and under
# AddressSanitizer with UBSan, the fuzz targets, and the Debian package.
# FUZZ_SEGUNDOS sets how long each fuzz target runs (30 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_em_falta g++ clang cmake ninja-build libgtest-dev libclang-rt-dev dpkg-dev
verificar_cmake

correr() {
    local preset=$1
    shift
    echo "=== $preset"
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
}

correr gcc
correr clang
correr asan
correr fuzz -DFUZZ_SEGUNDOS="${FUZZ_SEGUNDOS:-30}"
correr deb
echo "Todos os testes passaram."
