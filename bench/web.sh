#!/usr/bin/env bash
# The browser's game measured in each engine (Chromium, Firefox ESR,
# WebKitGTK, as the tests drive them) on 2 cores (cores 0 and 1): the
# sizes of the game's files and of the whole site, plain and gzipped; the
# time from navigation to the first prompt on a first visit, on a desktop's
# viewport and on a phone's (390x844); a whole recorded match
# (tests/sessoes/vitoria) typed key by key, from its first key to the
# game's end; and a table of 1,000,000 rows listed in the page, from the
# Enter that asks for it to the next prompt, against the console game
# listing it through a pseudo-terminal. Medians of RUNS runs (5).
# Usage: bench/web.sh [RUNS] [ENGINE,...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_passos compilar gcc web web-testes bench
verificar_cmake
cmake --preset gcc >/dev/null
cmake --build --preset gcc --target quimberlostan >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
export QUIMBERLOSTAN_SITE=$PWD/build/web/site QUIMBERLOSTAN_NPM=$PWD/build/web/npm \
    QUIMBERLOSTAN_DIALOGO=$PWD/build/web/tests/web/dialogo.json QUIMBERLOSTAN_NATIVA=$PWD/build/gcc
exec taskset -c 0,1 node bench/web.mjs "${1:-5}" "${2:-}"
