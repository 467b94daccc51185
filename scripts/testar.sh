#!/usr/bin/env bash
# Builds and runs every test: the suite under g++ (with the Windows .exe
# played under Wine beside it), the browser's game in Chromium, Firefox ESR
# and WebKitGTK,
# under clang++ and under AddressSanitizer with UBSan; the Windows build
# under Wine, with its ZIP; the other architectures of
# cmake/arquiteturas.txt cross-built, each with the whole suite or with the
# module tests and the comparison with this machine's game, as it says;
# the fuzz targets; the packages checked as a distribution would
# (scripts/pacote.sh); each sweep shown to stop its faults
# (scripts/defeitos.py); and, unless this is such a machine already, the
# README's two commands on a new minimal Debian 12 (scripts/maquina_nova.sh),
# where the other architectures are not built again (arm64's packages are,
# for the package's cross build). HOME is left as it was found,
# and src/, tests/ and fuzz/ are laid out as .clang-format says.
# FUZZ_SEGUNDOS sets how long each fuzz target runs (30 by default).
# The last line counts every test run: "N passed, F failed, K skipped";
# the lines before it name each failure, "failed: PRESET: TEST".
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
. scripts/resultado.sh
. scripts/raiz.sh
# The other architectures Debian builds on, each run once: here, not again
# inside the new machine, whose work is to prove the README's commands.
arquiteturas=$(arquiteturas)
if dentro_de_uma_maquina_nova; then
    arquiteturas=""
fi
instalar_passos compilar gcc clang sanitizadores testes windows wine web web-testes pacote maquina-nova verificacoes \
    qemu arm64 $arquiteturas
verificar_cmake

. scripts/home.sh
home_antes=$(mktemp)
trap 'rm -f "$home_antes"' EXIT
home_antes "$home_antes"

passaram=0
falharam=0
saltados=0
# What failed, a line each, repeated at the very end: a long run's last
# lines are what a reader, or a CI page, shows first.
quais=()
falhou_aqui() {
    quais+=("$1")
}
correr() {
    local preset=$1
    shift
    echo "=== $preset"
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset"
    local registo="build/$preset/ctest.log" estado=0
    ctest --preset "$preset" >"$registo" 2>&1 || estado=$?
    cat "$registo"
    local total falhados saltos
    total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$registo")
    falhados=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$registo")
    saltos=$(grep -c ' (Skipped)$' "$registo" || true)
    if [ -z "$total" ]; then
        echo "ctest did not report for $preset" >&2
        falharam=$((falharam + 1))
        falhou_aqui "$preset: ctest did not report"
        return
    fi
    local teste
    while IFS= read -r teste; do
        falhou_aqui "$preset: $teste"
    done < <(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$registo")
    passaram=$((passaram + total - falhados - saltos))
    falharam=$((falharam + falhados))
    saltados=$((saltados + saltos))
    if [ "$estado" -ne 0 ] && [ "$falhados" -eq 0 ]; then
        falharam=$((falharam + 1))
        falhou_aqui "$preset: ctest ended with status $estado"
    fi
}

# The Windows .exe first: the g++ suite plays it under Wine beside the Linux game.
cmake --preset windows >/dev/null
cmake --build --preset windows
correr gcc-wine
# The browser's game in each engine, beside the console game gcc-wine built.
inicio_web=$SECONDS
correr web -DQUIMBERLOSTAN_NATIVA="$(pwd)/build/gcc-wine"
echo "web: $((SECONDS - inicio_web)) s"
correr clang
correr asan
correr windows

# Whether the kernel hands a program of the target's to qemu-user, as the
# tests need for the games they start: binfmt_misc mounted, and the entry
# qemu-user-static registers there enabled. Root can set both up.
qemu_pelo_nucleo() {
    local entrada=/proc/sys/fs/binfmt_misc/$1
    if [ "$(id -u)" -eq 0 ]; then
        [ -e /proc/sys/fs/binfmt_misc/status ] ||
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
        [ -e "$entrada" ] || update-binfmts --enable "$1" >/dev/null 2>&1 || true
    fi
    grep -qx enabled "$entrada" 2>/dev/null
}
# The other architectures Debian builds on, cross-built: each run natively
# or under the qemu-user their table names. Each compares its game with the
# one gcc-wine built for this machine.
[ -n "$arquiteturas" ] || echo "=== other architectures: built and tested outside the new machine"
for arquitetura in $arquiteturas; do
    qemu=$(da_arquitetura "$arquitetura" qemu)
    if [ "$qemu" != - ] && ! qemu_pelo_nucleo "$qemu"; then
        echo "=== $arquitetura"
        echo "skipped: the kernel does not hand $arquitetura programs to $qemu (binfmt_misc)"
        saltados=$((saltados + 1))
        continue
    fi
    inicio_arquitetura=$SECONDS
    correr "$arquitetura" -DQUIMBERLOSTAN_NATIVA="$(pwd)/build/gcc-wine"
    echo "$arquitetura: $((SECONDS - inicio_arquitetura)) s"
done
correr fuzz -DFUZZ_SEGUNDOS="${FUZZ_SEGUNDOS:-30}"
for registo in build/fuzz/fuzz/corrida_*/registo.txt; do
    echo "$(basename "$(dirname "$registo")"): $(grep -h 'number_of_executed_units' "$registo")"
done
# contar NAME SCRIPT: runs a script that ends with "NAME: N passed, F
# failed" and adds its counts; one failure if it says nothing of the kind.
# The "failed: " lines it shows (a testar.sh run inside it shows its own)
# are added to this run's.
contar() {
    local nome=$1 script=$2 registo linha dentro
    registo=$(mktemp -t quimberlostan-contar-XXXXXX)
    "$script" 2>&1 | tee "$registo" || true
    linha=$(ler_resultado "$nome" "$registo")
    dentro=$(sed -n 's/^failed: //p' "$registo")
    rm -f "$registo"
    if [ -n "$linha" ]; then
        passaram=$((passaram + ${linha% *}))
        falharam=$((falharam + ${linha#* }))
        [ "${linha#* }" -eq 0 ] || falhou_aqui "$nome: ${linha#* } failed"
    else
        echo "$script did not report" >&2
        falharam=$((falharam + 1))
        falhou_aqui "$nome: did not report"
    fi
    while IFS= read -r linha; do
        [ -z "$linha" ] || falhou_aqui "$nome: $linha"
    done <<<"$dentro"
}
echo "=== pacote"
contar pacote ./scripts/pacote.sh
# Each sweep shown to stop the faults of the save it exists for: once, here,
# not again inside the new machine.
if ! dentro_de_uma_maquina_nova; then
    echo "=== defeitos"
    contar defeitos ./scripts/defeitos.py
fi
if dentro_de_uma_maquina_nova; then
    echo "=== maquina nova: this is one already"
else
    echo "=== maquina nova"
    contar "maquina nova" ./scripts/maquina_nova.sh
fi

echo "=== formato"
# The distribution's clang-format, on every C++ file of the game, the tests
# and the fuzzers.
if mapfile -t fontes < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h') &&
    clang-format --dry-run --Werror "${fontes[@]}"; then
    echo "ok: ${#fontes[@]} files as .clang-format lays them out"
    passaram=$((passaram + 1))
else
    echo "not formatted: run clang-format -i on the files above"
    falharam=$((falharam + 1))
    falhou_aqui "formato"
fi

echo "=== HOME"
if diferencas=$(home_mudancas); then
    echo "ok: as it was found"
    passaram=$((passaram + 1))
else
    echo "the tests changed HOME:"
    echo "$diferencas"
    falharam=$((falharam + 1))
    falhou_aqui "HOME"
fi
if [ ${#quais[@]} -gt 0 ]; then
    echo "=== what failed"
    printf 'failed: %s\n' "${quais[@]}"
fi
resultado testes "$passaram" "$falharam" "$saltados"
[ "$falharam" -eq 0 ]
