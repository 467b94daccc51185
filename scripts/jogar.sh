#!/usr/bin/env bash
# Builds the game and starts it in the current folder, where it keeps scores.txt.
set -euo pipefail
aqui=$(pwd)
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_em_falta g++ cmake ninja-build
verificar_cmake
cmake --preset jogo >/dev/null
cmake --build --preset jogo >/dev/null
jogo="$(pwd)/build/jogo/quimberlostan"
cd "$aqui"
exec "$jogo"
