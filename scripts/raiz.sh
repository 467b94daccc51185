# Sourced by maquina_nova.sh and pacote.sh: a new minimal Debian 12, made
# with debootstrap --variant=minbase from the mirror and apt settings of the
# machine it runs on, to run things in as root through chroot. The system
# debootstrap made is kept in ~/.cache/quimberlostan, and every use starts
# from an unused copy of it. Needs root.

# A file in the new system that says what it is: there, the scripts run the
# autopkgtest on the system itself, and do not start yet another one.
RAIZ_MARCA=/etc/quimberlostan-maquina-nova

dentro_de_uma_maquina_nova() { [ -e "$RAIZ_MARCA" ]; }

# The first Debian mirror for bookworm among this machine's apt sources.
raiz_espelho() {
    local ficheiro uri
    for ficheiro in /etc/apt/sources.list.d/*.sources; do
        [ -e "$ficheiro" ] || continue
        uri=$(awk 'tolower($1) == "uris:" { u = $2 }
                   tolower($1) == "suites:" && u != "" { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print u; exit } }
                   /^$/ { u = "" }' "$ficheiro")
        [ -n "$uri" ] && { echo "$uri"; return; }
    done
    for ficheiro in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$ficheiro" ] || continue
        uri=$(awk '$1 == "deb" { j = 2; if ($2 ~ /^\[/) while ($j !~ /\]$/) j++; if ($2 ~ /^\[/) j++;
                                 if ($(j + 1) == "bookworm") { print $j; exit } }' "$ficheiro")
        [ -n "$uri" ] && { echo "$uri"; return; }
    done
    echo "no Debian 12 (bookworm) mirror among this machine's apt sources" >&2
    return 1
}

# The cached system, made once (and again after a day), a copy at a time so
# that two checkouts making it at once never see half of one.
raiz_em_cache() {
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/quimberlostan
    local arquivo=$cache/bookworm-minbase.tar
    mkdir -p "$cache"
    if [ ! -s "$arquivo" ] || [ -n "$(find "$arquivo" -mmin +1440)" ]; then
        local espelho novo
        espelho=$(raiz_espelho)
        novo=$(mktemp -d -p "$cache" debootstrap-XXXXXX)
        echo "debootstrap --variant=minbase bookworm ($espelho)" >&2
        if ! debootstrap --variant=minbase bookworm "$novo/raiz" "$espelho" >"$novo/registo" 2>&1; then
            tail -n 20 "$novo/registo" >&2
            rm -rf --one-file-system "$novo"
            return 1
        fi
        tar -C "$novo/raiz" -cf "$novo/raiz.tar" .
        mv -f "$novo/raiz.tar" "$arquivo"
        rm -rf --one-file-system "$novo"
    fi
    echo "$arquivo"
}

# raiz_nova PASTA: an unused copy of the new system in PASTA, with this
# machine's apt sources and settings and its name server.
raiz_nova() {
    local raiz=$1 arquivo
    arquivo=$(raiz_em_cache)
    mkdir -p "$raiz"
    tar -C "$raiz" -xf "$arquivo"
    # This machine's sources in place of debootstrap's: the same mirror named
    # twice would have apt warn at every command.
    rm -f "$raiz/etc/apt/sources.list" "$raiz"/etc/apt/sources.list.d/*
    local ficheiro
    for ficheiro in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
                    /etc/apt/apt.conf.d/*; do
        [ -f "$ficheiro" ] && cp "$ficheiro" "$raiz$ficheiro"
    done
    for ficheiro in /usr/share/keyrings/*.gpg /etc/apt/trusted.gpg.d/*; do
        [ -f "$ficheiro" ] && [ ! -e "$raiz$ficheiro" ] && cp "$ficheiro" "$raiz$ficheiro"
    done
    cp /etc/resolv.conf "$raiz/etc/resolv.conf" 2>/dev/null || true
    # No service starts inside it.
    printf '#!/bin/sh\nexit 101\n' >"$raiz/usr/sbin/policy-rc.d"
    chmod 755 "$raiz/usr/sbin/policy-rc.d"
    touch "$raiz$RAIZ_MARCA"
}

# raiz_montar PASTA: what the programs inside need of the kernel.
raiz_montar() {
    local raiz=$1
    mount -t proc proc "$raiz/proc"
    mount -t sysfs sysfs "$raiz/sys"
    mount --rbind /dev "$raiz/dev"
    mount --make-rslave "$raiz/dev"
}

# The mount points at or below PASTA, deepest first.
raiz_montagens() {
    local raiz
    raiz=$(realpath "$1")
    awk -v r="$raiz" '{ p = $5; gsub(/\\040/, " ", p); if (p == r || index(p, r "/") == 1) print p }' \
        /proc/self/mountinfo | sort -r
}

# raiz_desmontar PASTA: unmounts everything below PASTA; fails, naming
# them, if anything is still mounted there afterwards.
raiz_desmontar() {
    local raiz=$1 ponto tentativa
    for tentativa in 1 2 3; do
        [ -z "$(raiz_montagens "$raiz")" ] && return 0
        raiz_montagens "$raiz" | while read -r ponto; do
            umount "$ponto" 2>/dev/null || umount -l "$ponto" 2>/dev/null || true
        done
    done
    local resto
    resto=$(raiz_montagens "$raiz")
    [ -z "$resto" ] && return 0
    echo "still mounted below $raiz:" >&2
    echo "$resto" >&2
    return 1
}

# raiz_apagar PASTA: unmounts, checks that nothing is mounted below it, and
# only then removes it, never crossing into another file system.
raiz_apagar() {
    local raiz=$1
    [ -d "$raiz" ] || return 0
    raiz_desmontar "$raiz" || return 1
    rm -rf --one-file-system "$raiz"
}
