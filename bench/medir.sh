#!/usr/bin/env bash
# Replays long scripted sessions through the release build and prints CPU
# seconds, peak resident memory against an empty <iostream> program, and
# write system calls per prompt.   Usage: bench/medir.sh [MATCHES]  (2000)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_em_falta g++ cmake ninja-build strace time
verificar_cmake

partidas=${1:-2000}
cmake --preset jogo >/dev/null
cmake --build --preset jogo >/dev/null
jogo="$(pwd)/build/jogo/quimberlostan"
pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT
c++ -std=c++20 -O2 bench/vazio.cpp -o "$pasta/vazio"

# N matches of 50 shots at the top five rows, a name after each, then 0.
sessao() {
    awk -v n="$1" 'BEGIN {
        for (p = 0; p < n; p++) {
            print 1
            for (l = 0; l < 5; l++) for (c = 0; c < 10; c++) print l, c
            print "jogador" p
        }
        print 0
    }'
}

# Runs the game on a session in a fresh folder: "user sys maxrss_kb".
medir() {
    local entrada=$1 dir
    dir=$(mktemp -d -p "$pasta")
    (cd "$dir" && /usr/bin/time -f '%U %S %M' -o "$dir/tempo" "$jogo" <"$entrada" >"$dir/saida")
    cat "$dir/tempo"
}

sessao "$partidas" >"$pasta/longa"
sessao $((partidas / 10)) >"$pasta/curta"

read -r u s rss <<<"$(medir "$pasta/longa")"
read -r _ _ rss_curta <<<"$(medir "$pasta/curta")"
/usr/bin/time -f '%M' -o "$pasta/tempo_vazio" "$pasta/vazio"
rss_vazio=$(cat "$pasta/tempo_vazio")

# Writes, counted by strace on a run of its own.
dir=$(mktemp -d -p "$pasta")
(cd "$dir" && strace -qq -e trace=write -o "$dir/strace" "$jogo" <"$pasta/longa" >"$dir/saida")
perguntas=$(grep -o -e 'Escolha uma opcao: ' -e 'Coordenadas (Linha Coluna): ' \
                    -e 'Introduza o seu nome (uma palavra): ' "$dir/saida" | wc -l)
escritas=$(grep -c 'write(' "$dir/strace")
escritas_saida=$(grep -c 'write(1,' "$dir/strace")
linhas=$(wc -l <"$dir/scores.txt")

awk -v p="$partidas" -v u="$u" -v s="$s" -v rss="$rss" -v rc="$rss_curta" -v rv="$rss_vazio" \
    -v q="$perguntas" -v w="$escritas" -v w1="$escritas_saida" -v l="$linhas" 'BEGIN {
    printf "partidas jogadas:            %d (linhas gravadas: %d)\n", p, l
    printf "CPU:                         %.2f s (utilizador %.2f, sistema %.2f)\n", u + s, u, s
    printf "memoria maxima residente:    %d KiB (programa vazio com <iostream>: %d KiB, %+.1f%%)\n", rss, rv, (rss - rv) * 100 / rv
    printf "memoria com %5d partidas:   %d KiB (com %d: %+d KiB)\n", p / 10, rc, p, rss - rc
    printf "perguntas:                   %d\n", q
    printf "escritas na saida padrao:    %d (%.3f por pergunta)\n", w1, w1 / q
    printf "escritas ao todo:            %d (%.3f por pergunta; as restantes sao uma por pontuacao gravada)\n", w, w / q
}'
