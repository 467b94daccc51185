# Sourced by testar.sh: what HOME holds, but for the tree the tests run in
# (the working folder) and the cache of new machines, compared before and
# after every test has run. On a first run the cache's own folder (~/.cache,
# or XDG_CACHE_HOME) may be made for that cache: the folder alone is then
# left out too, and anything else put in it still shows.

conteudo_de_home() {
    find "$HOME" -xdev \( -path "$(pwd)" -o -path "$home_cache/quimberlostan" \) -prune \
        -o \( -type f -printf '%p %s %T@\n' \) -o -printf '%p\n' 2>/dev/null | sort |
        if [ "$home_cache_havia" -eq 0 ]; then grep -vxF "$home_cache" || true; else cat; fi
}

# home_antes FICHEIRO: notes in the file what HOME holds now.
home_antes() {
    home_cache=${XDG_CACHE_HOME:-$HOME/.cache}
    home_cache_havia=0
    [ -e "$home_cache" ] && home_cache_havia=1
    home_foto=$1
    conteudo_de_home >"$home_foto"
}

# home_mudancas: what has changed in HOME since home_antes, if anything;
# status 0 if nothing has.
home_mudancas() {
    conteudo_de_home | diff "$home_foto" -
}
