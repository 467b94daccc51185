#!/usr/bin/env bash
# The browser's game measured in headless Chromium on 2 cores (cores 0
# and 1): the sizes of the game's files and of the whole site, plain and
# gzipped; the time from navigation to the first prompt, on a first visit;
# and a whole recorded match (tests/sessoes/vitoria) typed key by key, from
# its first key to the game's end. Medians of RUNS runs (7).
# Usage: bench/web.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_passos compilar web web-testes bench
verificar_cmake
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
export QUIMBERLOSTAN_SITE=$PWD/build/web/site QUIMBERLOSTAN_NPM=$PWD/build/web/npm \
    QUIMBERLOSTAN_DIALOGO=$PWD/build/web/tests/web/dialogo.json
exec taskset -c 0,1 node bench/web.mjs "${1:-7}"
