#!/usr/bin/env bash
# A long session of the game, and of a baseline commit's game, beside the
# floor (bench/piso.cpp: the session's system calls and bytes, with no game),
# all in release (bench/piso.py): CPU to /dev/null and to a pipe, and
# callgrind's instructions a match.
# Usage: bench/piso.sh [BASELINE] [PAIRS] [MATCHES] [CALLGRIND_MATCHES]
#        (77fc3be, 9, 20000, 500)
# The default baseline draws the board cell by cell and the status line's
# numbers with to_chars.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_passos compilar gcc bench
verificar_cmake

base=${1:-77fc3be}
pares=${2:-9}
partidas=${3:-20000}
partidas_callgrind=${4:-500}
pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT

# The flags of the release build, for what is linked here by hand: the
# floor, and each game without its confinement (valgrind runs no Landlock).
opcoes=(-O2 -DNDEBUG -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -fPIE -fstack-protector-strong -U_FORTIFY_SOURCE
        -D_FORTIFY_SOURCE=2 -fno-exceptions -fno-rtti -fno-threadsafe-statics -std=c++20
        -pie -Wl,-z,relro,-z,now -Wl,--as-needed)
# sem_confinamento TREE BUILD OUTPUT: the tree's game without its
# confinement. The game's library is named as that tree names it (an older
# one called it quimberlostan_nucleo).
sem_confinamento() {
    local biblioteca=$2/libquimberlostan_comum.a
    [ -e "$biblioteca" ] || biblioteca=$2/libquimberlostan_nucleo.a
    g++ "${opcoes[@]}" -I "$1/src" "$1/src/main.cpp" tests/apoio/sem_confinamento.cpp "$biblioteca" -o "$3"
}

cmake --preset jogo >/dev/null
cmake --build --preset jogo >/dev/null
sem_confinamento . build/jogo "$pasta/sem_confinamento"
g++ "${opcoes[@]}" -I src bench/piso.cpp build/jogo/libquimberlostan_comum.a -o "$pasta/piso"
g++ "${opcoes[@]}" -I src bench/piso.cpp tests/apoio/sem_confinamento.cpp build/jogo/libquimberlostan_comum.a \
    -o "$pasta/piso_sem_confinamento"
mkdir "$pasta/base"
git archive "$base" | tar -x -C "$pasta/base"
cmake -S "$pasta/base" -B "$pasta/base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$pasta/base/build" --target quimberlostan >/dev/null
sem_confinamento "$pasta/base" "$pasta/base/build" "$pasta/base/sem_confinamento"
# The clock the recorded sessions were played on, for every run.
g++ -O2 -shared -fPIC tests/apoio/preload/hora_fixa.cpp -o "$pasta/libhora_fixa.so" -ldl
echo "baseline: $base ($(git log -1 --format=%s "$base" | cut -c1-70)...)"
python3 bench/piso.py "$pasta/libhora_fixa.so" "$pares" "$partidas" "$partidas_callgrind" \
    "new:build/jogo/quimberlostan:$pasta/sem_confinamento" \
    "base:$pasta/base/build/quimberlostan:$pasta/base/sem_confinamento" \
    "$pasta/piso:$pasta/piso_sem_confinamento"
