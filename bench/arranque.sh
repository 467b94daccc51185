#!/usr/bin/env bash
# Exec to the first prompt (bench/arranque.py): the game, the same game built
# without its confinement, and a baseline commit's game, all in release.
# Usage: bench/arranque.sh [BASELINE] [RUNS]   (a2babf0, 1500)
# The default baseline has the confinement with its seccomp filter a flat
# list of comparisons.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_passos compilar gcc bench
verificar_cmake

base=${1:-a2babf0}
corridas=${2:-1500}
pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT

cmake --preset jogo >/dev/null
cmake --build --preset jogo >/dev/null
# The game without its confinement: the same objects and flags, with the
# no-op linked before the library's confinement.
opcoes=(-O2 -DNDEBUG -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -fPIE -fstack-protector-strong -U_FORTIFY_SOURCE
        -D_FORTIFY_SOURCE=2 -fno-exceptions -fno-rtti -fno-threadsafe-statics -std=c++20 -I src)
g++ "${opcoes[@]}" -pie -Wl,-z,relro,-z,now -Wl,--as-needed src/main.cpp tests/apoio/sem_confinamento.cpp \
    build/jogo/libquimberlostan_comum.a -o "$pasta/sem_confinamento"
mkdir "$pasta/base"
git archive "$base" | tar -x -C "$pasta/base"
cmake -S "$pasta/base" -B "$pasta/base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$pasta/base/build" --target quimberlostan >/dev/null
echo "baseline: $base ($(git log -1 --format=%s "$base" | cut -c1-70)...)"
python3 bench/arranque.py "$corridas" "$pasta/sem_confinamento" build/jogo/quimberlostan \
    "$pasta/base/build/quimberlostan"
