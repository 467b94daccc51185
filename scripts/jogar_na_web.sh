#!/usr/bin/env bash
# Builds the browser's game (the web-jogo preset) and serves its site on this
# machine alone, at the address it prints, until Ctrl-C. PORTA picks the
# port (8080 by default; 0 for any free one).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_passos compilar web
verificar_cmake
registo=$(mktemp)
trap 'rm -f "$registo"' EXIT
if ! { cmake --preset web-jogo && cmake --build --preset web-jogo; } >"$registo" 2>&1; then
    cat "$registo" >&2
    echo "A compilacao falhou (acima, o que o CMake disse)." >&2
    exit 1
fi
rm -f "$registo"
trap - EXIT
exec node scripts/servir_site.mjs build/web-jogo/site "${PORTA:-8080}"
