#!/usr/bin/env bash
# Replays each recorded session in tests/sessoes through the current game,
# with its clock fixed at the recorded seed, and writes what the game printed
# to the session's "saida" and the score file it left to "depois" (removed
# if it left none). With --verificar, writes nothing: it only compares, lists
# every session that differs, and fails if any does.
# The game and the clock library come from the gcc preset's build (made if
# missing); BUILD=<folder> picks another build with both.
set -euo pipefail
cd "$(dirname "$0")/.."
verificar=false
[ "${1:-}" = "--verificar" ] && verificar=true
build=${BUILD:-build/gcc}
if [ -z "${BUILD:-}" ]; then
    cmake --preset gcc >/dev/null
    cmake --build --preset gcc --target quimberlostan hora_fixa >/dev/null
fi
jogo=$(realpath "$build/quimberlostan")
hora=$(realpath "$build/tests/libhora_fixa.so")
semente=$(cat tests/semente_das_sessoes)

trabalho=$(mktemp -d -t quimberlostan-XXXXXX)
trap 'rm -rf "$trabalho"' EXIT
diferentes=0
for sessao in tests/sessoes/*/; do
    nome=$(basename "$sessao")
    pasta="$trabalho/$nome"
    mkdir "$pasta"
    [ -f "$sessao/antes" ] && cp "$sessao/antes" "$pasta/scores.txt"
    # A game that prints for ever stops at 64 MiB and 60 s, and the session
    # then differs, rather than fill the disk.
    (cd "$pasta" && ulimit -f 131072 && LD_PRELOAD="$hora" QUIMBERLOSTAN_HORA=$semente \
        timeout -s KILL 60 "$jogo" <"$OLDPWD/$sessao/entrada" >"$trabalho/$nome.saida") || true
    if $verificar; then
        igual=true
        cmp -s "$trabalho/$nome.saida" "$sessao/saida" || igual=false
        if [ -f "$pasta/scores.txt" ]; then
            cmp -s "$pasta/scores.txt" "$sessao/depois" 2>/dev/null || igual=false
        elif [ -f "$sessao/depois" ]; then
            igual=false
        fi
        $igual || { echo "differs: $nome"; diferentes=$((diferentes + 1)); }
    else
        cp "$trabalho/$nome.saida" "$sessao/saida"
        if [ -f "$pasta/scores.txt" ]; then cp "$pasta/scores.txt" "$sessao/depois"; else rm -f "$sessao/depois"; fi
    fi
done
if $verificar; then
    echo "$diferentes of $(ls -d tests/sessoes/*/ | wc -l) recorded sessions differ from the current game"
    [ "$diferentes" -eq 0 ]
else
    echo "recorded again: $(ls -d tests/sessoes/*/ | wc -l) sessions; see git diff tests/sessoes"
fi
