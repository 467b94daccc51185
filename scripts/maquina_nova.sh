#!/usr/bin/env bash
# Proves the README on a new machine: a minimal Debian 12, made with
# debootstrap --variant=minbase (scripts/raiz.sh), given nothing but git.
#   1. As an ordinary user without sudo, ./scripts/jogar.sh must say what to
#      install, and how, as root.
#   2. As root, in root's home folder, the README's two commands run exactly
#      as written, with CI=true and no standard input:
#          ./scripts/jogar.sh
#          ./scripts/testar.sh
# The machine is thrown away afterwards. testar.sh runs this script, except
# on such a machine itself. Needs root. The last line says how it went:
# "maquina nova: 1 passed, 0 failed" (or 0 passed, 1 failed).
set -euo pipefail
cd "$(dirname "$0")/.."
fonte=$(pwd)
. scripts/requisitos.sh
. scripts/raiz.sh
. scripts/resultado.sh
instalar_passos maquina-nova

if [ "$(id -u)" -ne 0 ]; then
    echo "maquina_nova.sh precisa de root (debootstrap, chroot, mount)" >&2
    resultado "maquina nova" 0 1
    exit 1
fi

trabalho=$(mktemp -d -t quimberlostan-maquina-XXXXXX)
raiz=$trabalho/raiz
registo=$trabalho/registo
limpar() {
    if raiz_apagar "$raiz"; then
        rm -rf --one-file-system "$trabalho"
    else
        echo "left $trabalho in place: something is still mounted below it" >&2
    fi
}
trap limpar EXIT

inicio=$SECONDS
raiz_nova "$raiz"
raiz_montar "$raiz"
mkdir -p "$raiz/mnt/origem"
mount --bind -o ro "$fonte" "$raiz/mnt/origem"

# npm reaches its registry from the new machine as it does from this one:
# this machine's npm configuration (global and root's), its npm_config_*
# and proxy variables, and the certificate authorities it trusts (those
# that npm's cafile and NODE_EXTRA_CA_CERTS name, and the system's), in
# one bundle of the new machine's own that npm and Node.js are pointed at.
ac_da_rede=/etc/quimberlostan-ac.pem
npm_da_rede=()
levar_npm() {
    [ -f /etc/npmrc ] && cp /etc/npmrc "$raiz/etc/npmrc"
    [ -f "$HOME/.npmrc" ] && cp "$HOME/.npmrc" "$raiz/root/.npmrc"
    local cafile="" ficheiro
    # Asked with a cache of its own, so that npm writes nothing in HOME.
    command -v npm >/dev/null 2>&1 &&
        cafile=$(npm_config_cache="$trabalho/npm" npm_config_update_notifier=false npm config get cafile 2>/dev/null || true)
    for ficheiro in "$cafile" "${NODE_EXTRA_CA_CERTS:-}" /etc/ssl/certs/ca-certificates.crt; do
        [ -n "$ficheiro" ] && [ "$ficheiro" != null ] && [ -f "$ficheiro" ] && cat "$ficheiro"
    done >"$raiz$ac_da_rede"
    npm_da_rede=("npm_config_cafile=$ac_da_rede" "NODE_EXTRA_CA_CERTS=$ac_da_rede")
    local variavel
    while IFS= read -r variavel; do
        case $variavel in
            npm_config_cafile=* | npm_config_cache=*) ;;
            npm_config_*=* | http_proxy=* | https_proxy=* | no_proxy=* | HTTP_PROXY=* | HTTPS_PROXY=* | NO_PROXY=*)
                npm_da_rede+=("$variavel") ;;
        esac
    done < <(env)
}
levar_npm
# emscripten's libraries, built on this machine by the same Debian package,
# are the new machine's too: its first build then takes seconds, not minutes.
cache_emscripten=${XDG_CACHE_HOME:-$HOME/.cache}/quimberlostan/emscripten
if [ -d "$cache_emscripten" ]; then
    mkdir -p "$raiz/root/.cache/quimberlostan"
    cp -a "$cache_emscripten" "$raiz/root/.cache/quimberlostan/"
fi

# dentro COMMAND...: runs in the new machine, with a clean environment but
# for what npm needs to reach its registry.
dentro() {
    chroot "$raiz" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 "${npm_da_rede[@]}" "$@"
}

falhou() {
    echo "maquina nova: $1" >&2
    tail -n 80 "$registo" >&2
    resultado "maquina nova" 0 1
    exit 1
}

echo "--- git, and the clones"
dentro sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git ca-certificates' \
    >"$registo" 2>&1 || falhou "installing git failed"
dentro git config --system --add safe.directory /mnt/origem
dentro git clone -q /mnt/origem /root/quimberlostan >>"$registo" 2>&1 || falhou "the clone failed"

echo "--- an ordinary user without sudo"
dentro useradd -m -s /bin/bash jogador
dentro git clone -q /mnt/origem /home/jogador/quimberlostan >>"$registo" 2>&1 || falhou "the user's clone failed"
dentro chown -R jogador: /home/jogador/quimberlostan
estado=0
dentro su - jogador -c 'cd quimberlostan && ./scripts/jogar.sh </dev/null' >"$trabalho/jogador" 2>&1 || estado=$?
cat "$trabalho/jogador" >>"$registo"
if [ "$estado" -eq 0 ] || ! grep -q "su -c 'apt-get update && apt-get install .*g++" "$trabalho/jogador"; then
    cp "$trabalho/jogador" "$registo"
    falhou "jogar.sh did not tell the user how to install what is missing (status $estado)"
fi
echo "ok: $(grep -m1 'Faltam' "$trabalho/jogador")"

echo "--- as root: ./scripts/jogar.sh"
dentro sh -c 'cd /root && export HOME=/root CI=true && cd quimberlostan && ./scripts/jogar.sh </dev/null' \
    >"$registo" 2>&1 || falhou "./scripts/jogar.sh failed"
# The menu's prompt, its last line, as the tests define the game's texts
# (tests/apoio/dialogo.txt, the text a JSON string): with no input,
# the game shows its menu and ends.
prompt=$(grep '^MENU ' "$(dirname "$0")/../tests/apoio/dialogo.txt")
prompt=${prompt##*\\n}
prompt=${prompt%\"}
[ -n "$prompt" ] && grep -qF "$prompt" "$registo" || falhou "./scripts/jogar.sh did not start the game"
echo "ok ($((SECONDS - inicio)) s so far)"

echo "--- as root: ./scripts/testar.sh"
estado=0
dentro sh -c 'export HOME=/root CI=true && cd /root/quimberlostan && ./scripts/testar.sh </dev/null' \
    >"$registo" 2>&1 || estado=$?
cp "$registo" "$fonte/build/maquina_nova.log" 2>/dev/null || true
contagem=$(ler_resultado testes "$registo")
if [ -n "$contagem" ]; then
    echo "testar.sh: ${contagem% *} passed, ${contagem#* } failed"
else
    echo "testar.sh printed no count"
fi
[ "$estado" -eq 0 ] || falhou "./scripts/testar.sh failed (status $estado)"
echo "ok, in $((SECONDS - inicio)) s on $(nproc) cores"
resultado "maquina nova" 1 0
