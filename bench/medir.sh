#!/usr/bin/env bash
# Builds the game in release and, the same way, a baseline commit taken from
# git, then measures the two side by side (bench/comparar.py): both must
# print the same bytes, then session and listing CPU, system calls per save,
# stripped size and memory, as medians of paired runs.
# Usage: bench/medir.sh [BASELINE] [PAIRS] [MATCHES]   (9a1e675, 5, 20000)
# The baseline's default is the game with today's table rules and its
# saves synced, before the board was drawn by bytes, the listing read in
# place and the console's buffers taken out of the file (the same bytes
# must come out of both, so the baseline must show names the same way).
# Set QUIMBERLOSTAN_PASTA_DISCO to the folder (on the disk to judge) where
# the system calls of a save are counted; by default this one.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_passos compilar gcc bench
verificar_cmake

base=${1:-9a1e675}
pares=${2:-5}
partidas=${3:-20000}
pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT

cmake --preset jogo >/dev/null
cmake --build --preset jogo >/dev/null
mkdir "$pasta/base"
git archive "$base" | tar -x -C "$pasta/base"
cmake -S "$pasta/base" -B "$pasta/base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$pasta/base/build" --target quimberlostan >/dev/null
# The clock the recorded sessions were played on, for both builds.
g++ -O2 -shared -fPIC tests/apoio/preload/hora_fixa.cpp -o "$pasta/libhora_fixa.so" -ldl
echo "baseline: $base ($(git log -1 --format=%s "$base" | cut -c1-70)...)"
python3 bench/comparar.py build/jogo/quimberlostan "$pasta/base/build/quimberlostan" \
    "$pasta/libhora_fixa.so" "$pares" "$partidas"
