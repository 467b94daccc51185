#!/usr/bin/env bash
# Checks the packages the way a distribution would, from a copy of this
# tree in a scratch folder (the tree itself is never built in):
#   fonte         dpkg-buildpackage -S; build folders and scores.txt stay out
#   binario       dpkg-buildpackage -b, the unit tests included
#   lintian       lintian -I -E --pedantic on both .changes: no error, no warning
#   reprodutivel  a second build elsewhere, under another umask, time zone,
#                 locale and number of jobs, gives the same .debs, byte for byte
#   autopkgtest   debian/tests against the package installed on a testbed of
#                 its own: a new minimal Debian 12 in a chroot (scripts/raiz.sh),
#                 thrown away afterwards; on such a new machine, the machine itself
#   cruzado       dpkg-buildpackage --host-arch arm64 from the source package,
#                 its unit tests run under qemu-user; lintian as above
#   validadores   desktop-file-validate, appstreamcli, man -L pt on the package
#   windows       two Windows builds give the same .exe and ZIP
#   site          two builds of the browser's site give the same ZIP
# The last line counts the checks: "pacote: N passed, F failed".
set -euo pipefail
cd "$(dirname "$0")/.."
fonte=$(pwd)
. scripts/raiz.sh
. scripts/resultado.sh
trabalho=$(mktemp -d -t quimberlostan-XXXXXX)
# Every tool's own scratch files (lintian leaves some) go inside it too.
# apt, which autopkgtest has install the package, reads it as its own
# unprivileged user: the folders must let it through.
chmod 755 "$trabalho"
mkdir -m 755 "$trabalho/tmp"
export TMPDIR=$trabalho/tmp
limpar() {
    # The testbed is unmounted before anything is removed, and if something
    # stays mounted below it, nothing is.
    if ! raiz_apagar "$trabalho/testbed"; then
        echo "left $trabalho in place: something is still mounted below it" >&2
        return
    fi
    chmod -R u+rwX "$trabalho" 2>/dev/null || true
    rm -rf --one-file-system "$trabalho"
}
trap limpar EXIT

passaram=0
falharam=0
# verificar NAME FUNCTION: runs the function in a shell of its own, where
# the first command that fails ends it (not so inside an "if").
verificar() {
    local nome=$1 funcao=$2
    echo "--- $nome"
    local inicio=$SECONDS
    if bash -euo pipefail -c "$(declare -f); $funcao" >"$trabalho/$nome.log" 2>&1; then
        echo "ok ($((SECONDS - inicio)) s)"
        passaram=$((passaram + 1))
    else
        mkdir -p "$fonte/build" && cp "$trabalho/$nome.log" "$fonte/build/pacote-$nome.log" || true
        echo "FAILED ($((SECONDS - inicio)) s); whole log in build/pacote-$nome.log; what it said of errors, then its end:"
        grep -a -i -E 'error|fail|badpkg|not ok' "$trabalho/$nome.log" | head -n 20 || true
        echo "..."
        tail -n 40 "$trabalho/$nome.log"
        falharam=$((falharam + 1))
    fi
}

# copiar PASTA: the working tree's files (committed or not, never ignored).
copiar() {
    mkdir -p "$1"
    git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do
        [ -e "$f" ] && printf '%s\0' "$f"
    done | xargs -0 cp --parents -t "$1"
}

export fonte trabalho versao arquitetura a deb dbg RAIZ_MARCA
versao=$(dpkg-parsechangelog -l debian/changelog -SVersion)
arquitetura=$(dpkg-architecture -qDEB_HOST_ARCH)
a=$trabalho/a/quimberlostan-$versao
deb=quimberlostan_${versao}_${arquitetura}.deb
dbg=quimberlostan-dbgsym_${versao}_${arquitetura}.deb

fonte_limpa() {
    copiar "$a"
    # What a developer's tree may hold: none of it belongs in the source.
    mkdir -p "$a/build/gcc" "$a/obj-x86_64-linux-gnu"
    echo lixo >"$a/build/gcc/lixo"
    echo "ana 300" >"$a/scores.txt"
    (cd "$a" && dpkg-buildpackage -us -uc -S)
    local fora
    fora=$(tar tf "$trabalho/a/quimberlostan_$versao.tar.xz" | grep -E '/(build|obj-[^/]*)/|/scores\.txt$' || true)
    rm -rf "$a/build" "$a/obj-x86_64-linux-gnu" "$a/scores.txt"
    [ -z "$fora" ] || { echo "in the source tarball: $fora"; return 1; }
}

binario() {
    (cd "$a" && umask 022 && TZ=UTC LC_ALL=C.UTF-8 dpkg-buildpackage -us -uc -b)
    [ -f "$trabalho/a/$deb" ] && [ -f "$trabalho/a/$dbg" ]
}

verificar_lintian() {
    local changes
    for changes in "$trabalho/a/quimberlostan_${versao}_source.changes" \
                   "$trabalho/a/quimberlostan_${versao}_${arquitetura}.changes"; do
        lintian -I -E --pedantic --fail-on error,warning "$changes"
    done
}

reprodutivel() {
    # The source package unpacked at a deeper, longer path, built under
    # another umask, time zone and locale, one job at a time, without tests.
    local b=$trabalho/b/uma/pasta/bem/mais/funda
    mkdir -p "$b"
    (cd "$b" && dpkg-source -x "$trabalho/a/quimberlostan_$versao.dsc" quimberlostan-$versao)
    (cd "$b/quimberlostan-$versao" && umask 077 && TZ=Asia/Tokyo LC_ALL=C LANG=pt_PT.UTF-8 \
        DEB_BUILD_OPTIONS="nocheck parallel=1" dpkg-buildpackage -us -uc -b)
    local ficheiro igual=true
    for ficheiro in "$deb" "$dbg"; do
        if cmp "$trabalho/a/$ficheiro" "$b/$ficheiro"; then
            echo "identical: $ficheiro"
        else
            igual=false
        fi
    done
    $igual
}

cruzado() {
    # As a distribution cross-builds for another architecture: the target's
    # build dependencies through multiarch, its compiler from the cross
    # toolchain, and the unit tests run where qemu-user can run them.
    local c=$trabalho/c
    mkdir -p "$c"
    (cd "$c" && dpkg-source -x "$trabalho/a/quimberlostan_$versao.dsc" quimberlostan-$versao)
    (cd "$c/quimberlostan-$versao" && dpkg-checkbuilddeps -a arm64 &&
        DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries dpkg-buildpackage --host-arch arm64 -us -uc -b) 2>&1 |
        tee "$c/registo"
    grep -E '^100% tests passed' "$c/registo"
    dpkg-deb -x "$c/quimberlostan_${versao}_arm64.deb" "$c/conteudo"
    readelf -h "$c/conteudo/usr/games/quimberlostan" | grep -E 'Machine: +AArch64'
    lintian -I -E --pedantic --fail-on error,warning "$c/quimberlostan_${versao}_arm64.changes"
}

verificar_autopkgtest() {
    # Never on this machine's own packages: on a new machine made for the
    # purpose, or, already on one, on that machine, which is thrown away.
    if dentro_de_uma_maquina_nova; then
        autopkgtest "$trabalho/a/$deb" "$a" -- null
        return
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "the autopkgtest makes its testbed with debootstrap and chroot, which need root"
        return 1
    fi
    local testbed=$trabalho/testbed
    raiz_nova "$testbed"
    raiz_montar "$testbed"
    # The testbed's commands get this TMPDIR too.
    mkdir -p "$testbed$TMPDIR"
    chmod 1777 "$testbed$TMPDIR"
    local estado=0
    autopkgtest "$trabalho/a/$deb" "$a" -- chroot "$testbed" || estado=$?
    raiz_apagar "$testbed"
    return "$estado"
}

validadores() {
    local x=$trabalho/x
    dpkg-deb -x "$trabalho/a/$deb" "$x"
    desktop-file-validate "$x/usr/share/applications/org.example.quimberlostan.desktop"
    appstreamcli validate --pedantic --no-net "$x/usr/share/metainfo/org.example.quimberlostan.metainfo.xml" |
        tee "$trabalho/appstream.txt"
    ! grep -Eq '^[IWE]: ' "$trabalho/appstream.txt"
    [ "$(MANPATH=$x/usr/share/man man -L pt -w 6 quimberlostan)" = "$x/usr/share/man/pt/man6/quimberlostan.6.gz" ]
    [ "$(MANPATH=$x/usr/share/man man -L en -w 6 quimberlostan)" = "$x/usr/share/man/man6/quimberlostan.6.gz" ]
    zcat "$x/usr/share/man/pt/man6/quimberlostan.6.gz" | grep -q 'caça aos navios'
}

windows() {
    local w
    for w in w1 w2/noutra/pasta; do
        copiar "$trabalho/$w/fonte"
        cmake -S "$trabalho/$w/fonte" -B "$trabalho/$w/build" -G Ninja \
            --toolchain "$fonte/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
        cmake --build "$trabalho/$w/build"
        (cd "$trabalho/$w/build" && cpack -B "$trabalho/$w/zip")
    done
    cmp "$trabalho/w1/build/quimberlostan.exe" "$trabalho/w2/noutra/pasta/build/quimberlostan.exe"
    cmp "$trabalho/w1/zip/quimberlostan-$versao-win64.zip" \
        "$trabalho/w2/noutra/pasta/zip/quimberlostan-$versao-win64.zip"
}

site() {
    # The browser's site twice, the second deeper, under another umask,
    # time zone and locale, one job at a time: the same ZIP, byte for byte.
    local w
    for w in s1 s2/noutra/pasta; do
        copiar "$trabalho/$w/fonte"
    done
    (cd "$trabalho/s1/fonte" && cmake --preset web-jogo && cmake --build --preset web-jogo)
    (cd "$trabalho/s2/noutra/pasta/fonte" && umask 077 && export TZ=Asia/Tokyo LC_ALL=C LANG=pt_PT.UTF-8 &&
        cmake --preset web-jogo && cmake --build --preset web-jogo -j 1)
    cmp "$trabalho/s1/fonte/build/web-jogo/quimberlostan-$versao-web.zip" \
        "$trabalho/s2/noutra/pasta/fonte/build/web-jogo/quimberlostan-$versao-web.zip"
}

verificar fonte fonte_limpa
verificar binario binario
verificar lintian verificar_lintian
verificar reprodutivel reprodutivel
verificar cruzado cruzado
verificar autopkgtest verificar_autopkgtest
verificar validadores validadores
verificar windows windows
verificar site site
resultado pacote "$passaram" "$falharam"
[ "$falharam" -eq 0 ]
