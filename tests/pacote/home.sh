#!/usr/bin/env bash
# The HOME comparison of scripts/testar.sh (scripts/home.sh), on HOMEs made
# for it: the cache of new machines may come and go, and its folder be made
# for it on a first run; anything else that changes shows.
#   tests/home.sh <scripts/home.sh>
set -euo pipefail
. "$1"
trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
cd "$trabalho"
falhas=0

# caso DESCRICAO IGUAL(0|1) PREPARAR MUDAR: a new HOME, PREPARAR run in it,
# a note of it, MUDAR run; whether the comparison finds it unchanged.
caso() {
    local descricao=$1 igual=$2 preparar=$3 mudar=$4
    export HOME=$trabalho/casa-$RANDOM$RANDOM
    unset XDG_CACHE_HOME
    mkdir -p "$HOME/documentos" "$HOME/arvore"
    echo notas >"$HOME/documentos/notas"
    (cd "$HOME" && eval "$preparar")
    cd "$HOME/arvore"  # the tree the tests run in
    home_antes "$trabalho/antes"
    (cd "$HOME" && eval "$mudar")
    local visto=1
    home_mudancas >/dev/null || visto=0
    if [ "$visto" -eq "$igual" ]; then
        echo "ok: $descricao"
    else
        echo "FAILED: $descricao (unchanged: $visto)"
        falhas=$((falhas + 1))
    fi
    cd "$trabalho"
}

caso "no ~/.cache before: the run makes ~/.cache/quimberlostan" 1 \
    true 'mkdir -p .cache/quimberlostan/raiz && echo x >.cache/quimberlostan/raiz/f'
caso "~/.cache there before: the run makes its cache in it" 1 \
    'mkdir .cache' 'mkdir -p .cache/quimberlostan && echo x >.cache/quimberlostan/f'
caso "the cache there before, and changed" 1 \
    'mkdir -p .cache/quimberlostan && echo x >.cache/quimberlostan/f' 'echo yy >.cache/quimberlostan/f'
caso "writes in the tree the tests run in" 1 true 'echo x >arvore/build.log'
caso "no ~/.cache before: the run makes ~/.cache and something else in it" 0 \
    true 'mkdir -p .cache/quimberlostan .cache/outro'
caso "~/.cache there before: something else put in it" 0 'mkdir .cache' 'echo x >.cache/f'
caso "a file of HOME changed" 0 true 'echo outras >documentos/notas'
caso "a file put in HOME" 0 true 'echo x >.wine'
caso "a file of HOME removed" 0 true 'rm documentos/notas'
[ "$falhas" -eq 0 ]
