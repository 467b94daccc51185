# Sourced by the scripts that build: installs, with apt-get, the Debian or
# Ubuntu packages that their steps need (scripts/pacotes.txt) and the
# machine lacks. cmake/requisitos.cmake asks em_falta the same question.

# pacotes_de PASSO...: the packages of those steps, each once. A step named
# after one of the other architectures takes that architecture's packages.
pacotes_de() {
    local lista
    lista=$(dirname "${BASH_SOURCE[0]}")/pacotes.txt
    for passo in "$@"; do
        if da_arquitetura "$passo" nome >/dev/null; then
            pacotes_da_arquitetura "$passo"
        else
            sed -n "s/^$passo: //p" "$lista"
        fi
    done | tr ' ' '\n' | awk 'NF && !visto[$0]++' | tr '\n' ' '
}

# arquiteturas: the names of the other architectures Debian builds on, in
# the order of their table, cmake/arquiteturas.txt.
arquiteturas() {
    sed -n 's/^\([^# ][^ ]*\) .*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../cmake/arquiteturas.txt"
}

# da_arquitetura NOME COLUNA: that column of the architecture's line of the
# table, by the name its head gives it ("-" where it has none); fails for
# an architecture not in the table.
da_arquitetura() {
    local nome processador tripleto multiarch qemu testes gtest bibliotecas audit nota
    while read -r nome processador tripleto multiarch qemu testes gtest bibliotecas audit nota; do
        if [ "$nome" = "$1" ]; then
            printf '%s\n' "${!2}"
            return 0
        fi
    done < <(grep -v '^#' "$(dirname "${BASH_SOURCE[0]}")/../cmake/arquiteturas.txt")
    return 1
}

# pacotes_da_arquitetura NOME: its cross compiler; GoogleTest, for its
# tests, through multiarch or as the sources it is built from; and, where
# its libraries come through multiarch, the C++ run-time the tests run on
# and libfuse3, for its own power-cut file system.
pacotes_da_arquitetura() {
    printf 'g++-%s' "$(da_arquitetura "$1" tripleto)"
    case $(da_arquitetura "$1" gtest) in
        multiarch) printf ' libgtest-dev:%s' "$1" ;;
        fontes) printf ' googletest' ;;
    esac
    if [ "$(da_arquitetura "$1" bibliotecas)" = multiarch ]; then
        printf ' libfuse3-dev:%s libstdc++6:%s' "$1" "$1"
    fi
    echo
}

# em_falta PACOTE...: those of the packages the machine does not have,
# installed or provided by another it has (such as an npm that comes with
# another build of Node.js).
em_falta() {
    local fornecidos
    fornecidos=$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null | sed -n 's/^ii *|//p' |
        tr ',' '\n' | sed 's/ *(.*//; s/^ *//')
    for pacote in "$@"; do
        dpkg-query -W -f='${Status}' "$pacote" 2>/dev/null | grep -q 'install ok installed' && continue
        case $pacote in
            *:*) ;;
            *) printf '%s\n' "$fornecidos" | grep -qxF "$pacote" && continue ;;
        esac
        printf ' %s' "$pacote"
    done
}

# instalar_passos PASSO...
instalar_passos() {
    # shellcheck disable=SC2046
    instalar_em_falta $(pacotes_de "$@")
}

# instalar_em_falta PACOTE...
instalar_em_falta() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "Este sistema nao usa pacotes Debian: instale a mao $*" >&2
        echo "e CMake 3.25 ou mais recente, e volte a tentar." >&2
        return 0
    fi
    local em_falta
    em_falta=$(em_falta "$@")
    [ -z "$em_falta" ] && return 0

    # Another architecture's packages (name:arch) need it added first.
    local conhecidas juntar=""
    conhecidas=$(dpkg --print-architecture; dpkg --print-foreign-architectures)
    for arquitetura in $(printf '%s\n' $em_falta | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
        printf '%s\n' $conhecidas | grep -qxF "$arquitetura" || juntar="${juntar}dpkg --add-architecture $arquitetura && "
    done

    local como=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! { command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; }; then
            echo "Faltam pacotes:$em_falta" >&2
            echo "Instale-os como root, com:" >&2
            echo "    su -c '${juntar}apt-get update && apt-get install$em_falta'" >&2
            echo "ou, se o sudo estiver configurado para si:" >&2
            if [ -z "$juntar" ]; then
                echo "    sudo apt-get install$em_falta" >&2
            else
                echo "    sudo sh -c '${juntar}apt-get update && apt-get install$em_falta'" >&2
            fi
            echo "e volte a correr este comando." >&2
            exit 1
        fi
        como="sudo"
    fi
    echo "A instalar:$em_falta"
    [ -z "$juntar" ] || $como sh -c "${juntar}true"
    $como apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $como apt-get install -y -qq --no-install-recommends $em_falta
}

# The presets need CMake 3.25.
verificar_cmake() {
    local versao
    versao=$(cmake --version | sed -n '1s/[^0-9]*\([0-9][0-9.]*\).*/\1/p')
    if ! printf '3.25\n%s\n' "$versao" | sort -V -C; then
        echo "E precisa CMake 3.25 ou mais recente; este sistema tem $versao." >&2
        exit 1
    fi
}
