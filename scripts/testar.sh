#!/usr/bin/env bash
# Builds and runs every test: the suite under g++, under clang++ and under
# AddressSanitizer with UBSan, the fuzz targets, and the Debian package.
# FUZZ_SEGUNDOS sets how long each fuzz target runs (30 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_em_falta g++ clang cmake ninja-build libgtest-dev libclang-rt-dev dpkg-dev
verificar_cmake

passaram=0
correr() {
    local preset=$1
    shift
    echo "=== $preset"
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" | tee "build/$preset/ctest.log"
    local n
    n=$(sed -n 's/.* 0 tests failed out of \([0-9]*\)$/\1/p' "build/$preset/ctest.log")
    passaram=$((passaram + n))
}

correr gcc
correr clang
correr asan
correr deb
correr fuzz -DFUZZ_SEGUNDOS="${FUZZ_SEGUNDOS:-30}"
for registo in build/fuzz/fuzz/corrida_*/registo.txt; do
    echo "$(basename "$(dirname "$registo")"): $(grep -h 'number_of_executed_units' "$registo")"
done
echo "testes: $passaram passed, 0 failed"
