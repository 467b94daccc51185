#!/usr/bin/env bash
# Line and branch coverage of src/ under the g++ test suite, the runs of the
# real executable as a child process included. Prints the table per file and
# writes build/cobertura/cobertura.html.
# (Left out of this build: the ELF hardening check and the no-heap test,
# which the coverage run-time's own allocations and -O0 would fail.)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/requisitos.sh
instalar_passos compilar gcc testes cobertura
verificar_cmake
cmake --preset cobertura >/dev/null
cmake --build --preset cobertura
find build/cobertura -name '*.gcda' -delete
ctest --preset cobertura
# CMake's own compiler check was built with the flags too; it is no game code.
find build/cobertura/CMakeFiles -path '*CompilerId*' -name '*.gcno' -delete
opcoes=(--root . --object-directory build/cobertura --filter 'src/' --exclude-throw-branches
        --exclude-unreachable-branches)
echo "=== lines"
gcovr "${opcoes[@]}" --txt - --html-details build/cobertura/cobertura.html
echo "=== branches"
gcovr "${opcoes[@]}" --branches --print-summary
