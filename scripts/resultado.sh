# Sourced by every script that counts its checks, and by the Debian test
# that replays the recorded sessions, so that all of them close the same
# way, with the line testar.sh adds up: "NAME: P passed, F failed", and
# ", K skipped" when K is given. Plain sh.

# resultado NAME PASSED FAILED [SKIPPED]
resultado() {
    if [ $# -ge 4 ]; then
        echo "$1: $2 passed, $3 failed, $4 skipped"
    else
        echo "$1: $2 passed, $3 failed"
    fi
}

# ler_resultado NAME FILE: "P F" from the last closing line of NAME in FILE,
# or nothing if it has none.
ler_resultado() {
    sed -n "s/^$1: \([0-9]*\) passed, \([0-9]*\) failed\(, [0-9]* skipped\)\{0,1\}\$/\1 \2/p" "$2" | tail -n 1
}
