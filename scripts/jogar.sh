#!/usr/bin/env bash
# Builds the game and starts it in the current folder, where it keeps scores.txt.
set -euo pipefail
aqui=$(pwd)
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_passos compilar gcc
verificar_cmake
# Quiet when all goes well; the whole story when the build fails.
registo=$(mktemp)
trap 'rm -f "$registo"' EXIT
if ! { cmake --preset jogo && cmake --build --preset jogo; } >"$registo" 2>&1; then
    cat "$registo" >&2
    echo "A compilacao falhou (acima, o que o CMake disse)." >&2
    exit 1
fi
rm -f "$registo"
trap - EXIT
jogo="$(pwd)/build/jogo/quimberlostan"
cd "$aqui"
exec "$jogo"
