#!/usr/bin/env python3
"""Puts each named fault of the save into a copy of the tree, in turn, and
runs the sweeps on it: each fault must be stopped by the sweep meant for it
(the failures, the swaps, the power cuts, and another program's bytes at
the end of the file during a cut-back).
The table says which sweeps stopped each; tests/README.md keeps it.

    scripts/defeitos.py [--so NAME ...]

The copy is a git worktree of HEAD plus the uncommitted changes, built with
the gcc preset (in this tree's build/ it would disturb nothing, but a fault
left behind by a stopped run would). The last line counts the faults:
"defeitos: N passed, F failed", a fault passing when its sweep stopped it.
"""
import argparse, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutantes import apagar, copiar, correr  # noqa: E402

# The two files the save's steps live in: the game's side, and its
# porteiro's (the acts that name a path).
SISTEMA = "src/posix/sistema.cpp"
PORTEIRO = "src/posix/porteiro.cpp"

# The sweeps, as ctest selects them.
VARRIMENTOS = {
    "falhas": "Varrimento|DepoisDeUmaSincronizacaoFalhada",
    "trocas": "Vizinhos.UmaTrocaEmCadaChamada",
    "cortes": "CorteEmCadaOperacao|CorteDepoisDeFalhar",
    "alheias": "CorteLento|SemLerOCorteNaoLevaALinhaDeOutro",
}

# Each fault: its name, the file, the text it changes there and what it
# puts in its place, and the sweep meant to stop it.
DEFEITOS = [
    ("the result of fdatasync ignored", SISTEMA,
     "semInterrupcao([&] { return fdatasync(aberto.descritor); }) &&",
     "(semInterrupcao([&] { return fdatasync(aberto.descritor); }), true) &&", "falhas"),
    ("the result of the folder sync ignored", PORTEIRO,
     "sincronizado = semInterrupcao([&] { return fsync(pasta); }) || errno == EINVAL;",
     "sincronizado = (semInterrupcao([&] { return fsync(pasta); }), true);", "falhas"),
    ("the result of syncfs ignored", PORTEIRO,
     "sincronizado = semInterrupcao([&] { return syncfs(descritor); });",
     "sincronizado = (semInterrupcao([&] { return syncfs(descritor); }), true);", "falhas"),
    ("fdatasync not called", SISTEMA,
     "semInterrupcao([&] { return fdatasync(aberto.descritor); }) &&", "true &&", "cortes"),
    ("the folder sync not called", PORTEIRO,
     "sincronizado = semInterrupcao([&] { return fsync(pasta); }) || errno == EINVAL;",
     "sincronizado = true;", "cortes"),
    ("the identity check skipped", PORTEIRO,
     "const bool leva = mesmoFicheiro(destino.estado, escrito);", "const bool leva = true;", "trocas"),
    ("the cut-back dropped", SISTEMA,
     "if (escritos > 0 && aberto.trinco == Trinco::Tem) cortarSeTerminaCom(",
     "if (false) cortarSeTerminaCom(", "falhas"),
    ("a failed first save's empty file kept", SISTEMA,
     "        (void)pedir(aberto.nome, Pedido::RemoverCriado, aberto.descritor, resposta);",
     "        (void)resposta;", "falhas"),
    ("the cut-back not synced", SISTEMA,
     "    if (nosso && ftruncate(aberto.descritor, inicio) == 0)\n"
     "        (void)semInterrupcao([&] { return fdatasync(aberto.descritor); });",
     "    if (nosso && ftruncate(aberto.descritor, inicio) == 0) {\n    }", "cortes"),
    ("the length rule taking any end as its own", SISTEMA,
     ": static_cast<long long>(inicio) == aberto.tamanho;", ": true;", "alheias"),
    ("the look skipped (the file opened by name)", PORTEIRO,
     "descritor = reabrir(destino, modos);",
     "descritor = openat(destino.pasta, destino.nome, modos | SEM_ESPERA);", "trocas"),
]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--so", nargs="*", default=None, help="only the faults whose names contain these words")
    a = p.parse_args()
    raiz = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True).stdout.strip()
    defeitos = [d for d in DEFEITOS if a.so is None or any(s in d[0] for s in a.so)]
    copia = copiar(raiz, "quimberlostan-defeitos-")
    try:
        for nome, regex in VARRIMENTOS.items():
            if correr(["ctest", "--preset", "gcc", "-R", regex], copia, 900, mostrar=True):
                sys.exit(f"the untouched copy fails the {nome} sweep")
        originais = {f: open(os.path.join(copia, f)).read() for f in (SISTEMA, PORTEIRO)}
        passaram = falharam = 0
        linhas = []
        for nome, ficheiro, antes, depois, meu in defeitos:
            caminho, original = os.path.join(copia, ficheiro), originais[ficheiro]
            if original.count(antes) != 1:
                sys.exit(f"{nome}: its text is not in {ficheiro} exactly once")
            open(caminho, "w").write(original.replace(antes, depois))
            parados = []
            if correr(["cmake", "--build", "--preset", "gcc"], copia, 900, mostrar=True) != 0:
                sys.exit(f"{nome}: does not build")
            for varrimento, regex in VARRIMENTOS.items():
                if correr(["ctest", "--preset", "gcc", "-R", regex, "--timeout", "120"], copia, 900) != 0:
                    parados.append(varrimento)
                subprocess.run(["pkill", "-KILL", "-f", os.path.join(copia, "build")], capture_output=True)
            certo = meu in parados
            passaram, falharam = passaram + certo, falharam + (not certo)
            linha = f"| {nome} | {meu} | {', '.join(parados) or 'none'} |"
            linhas.append(linha)
            print(("ok: " if certo else "NOT STOPPED by its sweep: ") + linha, flush=True)
            open(caminho, "w").write(original)
        print("\n| fault | meant for | stopped by |\n|---|---|---|")
        print("\n".join(linhas))
        print(f"defeitos: {passaram} passed, {falharam} failed")
        return 0 if falharam == 0 else 1
    finally:
        apagar(raiz, copia)


if __name__ == "__main__":
    sys.exit(main())
