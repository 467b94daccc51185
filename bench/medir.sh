#!/usr/bin/env bash
# Measures the release build side by side with a baseline commit built the
# same way, in one run, so the figures do not depend on the machine:
#   - CPU for a replay of MATCHES matches (50 shots and a name each, then 0);
#   - CPU for listing a scores.txt of 1,000,000 entries;
#   - peak resident memory, against an empty C program reading stdin with stdio;
#   - writes on standard output per prompt, and memory against match count.
# Usage: bench/medir.sh [MATCHES] [BASELINE]   (2000, b451c50: the iostream game)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_em_falta build-essential g++ cmake ninja-build strace time gcc python3
verificar_cmake

partidas=${1:-2000}
base=${2:-b451c50}
repeticoes=5
pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT

cmake --preset jogo >/dev/null
cmake --build --preset jogo >/dev/null
jogo="$(pwd)/build/jogo/quimberlostan"

mkdir "$pasta/base"
git archive "$base" | tar -x -C "$pasta/base"
cmake -S "$pasta/base" -B "$pasta/base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$pasta/base/build" --target quimberlostan >/dev/null
antigo="$pasta/base/build/quimberlostan"
cc -O2 bench/vazio.c -o "$pasta/vazio"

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
sessao "$partidas" >"$pasta/longa"
sessao $((partidas / 10)) >"$pasta/curta"
printf '2\n0\n' >"$pasta/listar"
awk 'BEGIN { for (i = 0; i < 1000000; i++) print "j" i, i % 1500 }' >"$pasta/milhao.txt"

# medir PROGRAM INPUT [SCORES]: runs it in a fresh folder, output to a file;
# prints "cpu_seconds maxrss_kb".
medir() {
    local dir
    dir=$(mktemp -d -p "$pasta")
    [ -n "${3:-}" ] && cp "$3" "$dir/scores.txt"
    (cd "$dir" && /usr/bin/time -f '%U %S %M' -o "$dir/tempo" "$1" <"$2" >"$dir/saida")
    awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$dir/tempo"
    rm -rf "$dir"
}

# cpu PROGRAM INPUT [SCORES]: CPU seconds summed over the repetitions.
cpu() {
    local total=0 c
    for _ in $(seq "$repeticoes"); do
        read -r c _ <<<"$(medir "$@")"
        total=$(awk -v a="$total" -v b="$c" 'BEGIN { print a + b }')
    done
    echo "$total"
}

cpu_novo=$(cpu "$jogo" "$pasta/longa")
cpu_antigo=$(cpu "$antigo" "$pasta/longa")
lista_novo=$(cpu "$jogo" "$pasta/listar" "$pasta/milhao.txt")
lista_antigo=$(cpu "$antigo" "$pasta/listar" "$pasta/milhao.txt")

read -r _ rss <<<"$(medir "$jogo" "$pasta/longa")"
read -r _ rss_curta <<<"$(medir "$jogo" "$pasta/curta")"
read -r _ rss_antigo <<<"$(medir "$antigo" "$pasta/longa")"
read -r _ rss_vazio <<<"$(medir "$pasta/vazio" "$pasta/longa")"

# Writes, counted by strace on a run of its own.
dir=$(mktemp -d -p "$pasta")
(cd "$dir" && strace -qq -e trace=write -o "$dir/strace" "$jogo" <"$pasta/longa" >"$dir/saida")
perguntas=$(grep -o -e 'Escolha uma opcao: ' -e 'Coordenadas (Linha Coluna): ' \
                    -e 'Introduza o seu nome (uma palavra): ' "$dir/saida" | wc -l)
escritas_saida=$(grep -c '^write(1,' "$dir/strace")
escritas=$(grep -c '^write(' "$dir/strace")
linhas=$(wc -l <"$dir/scores.txt")

awk -v p="$partidas" -v r="$repeticoes" -v base="$base" -v l="$linhas" \
    -v cn="$cpu_novo" -v ca="$cpu_antigo" -v ln="$lista_novo" -v la="$lista_antigo" \
    -v rss="$rss" -v rc="$rss_curta" -v ra="$rss_antigo" -v rv="$rss_vazio" \
    -v q="$perguntas" -v w="$escritas" -v w1="$escritas_saida" 'BEGIN {
    printf "base de comparacao:          %s, compilada da mesma maneira\n", base
    printf "partidas jogadas:            %d (linhas gravadas: %d)\n", p, l
    printf "CPU, %d partidas x %d:     %.2f s; base %.2f s: %.2f vezes\n", p, r, cn, ca, cn / ca
    printf "CPU, listar 1000000 x %d:    %.2f s; base %.2f s: %.2f vezes\n", r, ln, la, ln / la
    printf "memoria maxima residente:    %d KiB; programa C vazio com stdio: %d KiB (%+.1f%%); base: %d KiB\n", rss, rv, (rss - rv) * 100 / rv, ra
    printf "memoria com %5d partidas:   %d KiB (com %d: %+d KiB)\n", p / 10, rc, p, rss - rc
    printf "perguntas:                   %d\n", q
    printf "escritas na saida padrao:    %d (%.3f por pergunta)\n", w1, w1 / q
    printf "escritas ao todo:            %d (as restantes sao uma por pontuacao gravada)\n", w
}'
