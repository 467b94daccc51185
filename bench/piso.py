#!/usr/bin/env python3
"""A long session of the game beside its floor (bench/piso.cpp): the same
system calls, with no game. The floor's plan is read from the game's own
system calls (strace) in that very session. Before any figure, every game
given and the floor must leave the same scores.txt and print the same
bytes, but for the floor that writes them from its cache (as many bytes,
in the same writes), and the first game and the floor must make the same
system calls from their start-up's first signal on (a baseline's are its
own: it may confine itself, and open its file, another way). Then, as
medians of runs whose order turns: the CPU of the session, output to /dev/null and to a pipe, against that floor's,
the floor that writes the recorded bytes shown beside it; and the
instructions a match (callgrind), of the games and of the floor built
without their confinement, which valgrind cannot run.

Usage: bench/piso.py HORA_FIXA PAIRS MATCHES CALLGRIND_MATCHES NAME:GAME:UNCONFINED... FLOOR:FLOOR_UNCONFINED
  HORA_FIXA          the preload that fixes the clock (the fleet of every run)
  PAIRS              paired runs per figure
  MATCHES            matches in the timed session
  CALLGRIND_MATCHES  matches in the session callgrind counts
  NAME:GAME:UNCONFINED  a game to measure, the first being the one whose
                     calls the floor's plan is read from
The floor's own instructions are those of the save's code, which it shares
with the game, and of the C library's calls."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

from comparar import TMPFS, ambiente, cpu
from latencia import TIROS

CHAMADA = re.compile(r'^(\w+)\((\d+), "((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?, (\d+)\)\s+= (-?\d+)')


def sessao(caminho, partidas):
    with open(caminho, "w") as f:
        for p in range(partidas):
            f.write("1\n" + TIROS + f"jogador{p}\n")
        f.write("0\n")


def correr(comando, entrada, env, rasto=None):
    """Runs the command in a fresh folder on the tmpfs, under strace if
    rasto names its record; (output, scores.txt)."""
    with tempfile.TemporaryDirectory(dir=TMPFS) as aqui:
        antes = ["strace", "-qq", "-s", "64", "-xx", "-o", rasto] if rasto else []
        with open(entrada, "rb") as dentro:
            saida = subprocess.run(antes + comando, cwd=aqui, env=env, stdin=dentro, stdout=subprocess.PIPE,
                                   check=True).stdout
        ficheiro = os.path.join(aqui, "scores.txt")
        return saida, open(ficheiro, "rb").read() if os.path.exists(ficheiro) else None


def plano(rasto):
    """The floor's plan from the game's system calls: the reads of standard
    input, the writes of standard output, and each save, found by the line
    it writes into the score file."""
    passos = []
    for linha in open(rasto):
        m = CHAMADA.match(linha)
        if not m:
            continue
        nome, descritor, dados, pedidos, resultado = m.groups()
        descritor, resultado = int(descritor), int(resultado)
        if nome == "read" and descritor == 0:
            passos.append(f"l {pedidos} {resultado}\n")
        elif nome == "write" and descritor == 1:
            passos.append(f"e {resultado}\n")
        elif nome == "write" and descritor > 2:
            texto = bytes.fromhex(dados.replace("\\x", "")).decode()
            gravado = re.fullmatch(r"(\S+) (-?\d+)\n", texto)
            if not gravado:
                sys.exit(f"a write that is no save's line: {linha.strip()}")
            passos.append(f"g {gravado.group(1)} {gravado.group(2)}\n")
    return "".join(passos)


def chamadas(rasto):
    """Each system call from the start-up's first signal on: its name, first
    argument and result, an address taken as any address, a process id as
    any process id."""
    lista = []
    for linha in open(rasto):
        m = re.match(r"^(\w+)\(([^,)]*)[^=]*=\s*(\S+)", linha)
        if not m:
            continue
        if not lista and not (m.group(1) == "rt_sigaction" and m.group(2) == "SIGXFSZ"):
            continue
        chamada, argumento, resultado = m.groups()
        if resultado.startswith("0x"):
            resultado = "ADDR"
        elif chamada in ("getpid", "clone", "fork", "vfork"):
            resultado = "PID"
        elif chamada == "wait4":  # the porteiro's
            argumento = resultado = "PID"
        lista.append(f"{chamada}({argumento}) = {resultado}")
    return lista


def contar(comando, entrada, env):
    """callgrind's count of the instructions of one run, and each function's
    own count, by its name."""
    with tempfile.TemporaryDirectory(dir=TMPFS) as aqui:
        saida = os.path.join(aqui, "callgrind.out")
        with open(entrada, "rb") as dentro:
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={saida}"] + comando,
                           cwd=aqui, env=env, stdin=dentro, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
        total = int(next(l for l in open(saida) if l.startswith(("totals:", "summary:"))).split()[1])
        anotado = subprocess.run(["callgrind_annotate", saida], capture_output=True, text=True,
                                 check=True).stdout
    funcoes = {}
    for linha in anotado.splitlines():
        m = re.match(r"^\s*([\d,]+) \([\s\d.]+%\)\s+(.*)$", linha)
        if m and "PROGRAM TOTALS" not in linha:
            nome = re.sub(r"^[^:]*:(?!:)", "", m.group(2)).replace("(anonymous namespace)::", "")
            nome = re.sub(r"<.*>", "<>", nome).split("(")[0].split(" [")[0]
            funcoes[nome] = funcoes.get(nome, 0) + int(m.group(1).replace(",", ""))
    return total, funcoes


def gravar(jogo, entrada, env, pasta, nome):
    """Plays the session under strace and keeps, in pasta, the floor's plan
    and the output; (the floor's arguments, output, scores.txt, calls)."""
    rasto = os.path.join(pasta, "rasto")
    saida, scores = correr([jogo], entrada, env, rasto)
    argumentos = [os.path.join(pasta, f"plano_{nome}"), os.path.join(pasta, f"saida_{nome}")]
    with open(argumentos[0], "w") as f:
        f.write(plano(rasto))
    with open(argumentos[1], "wb") as f:
        f.write(saida)
    vistas = chamadas(rasto)
    os.unlink(rasto)
    return argumentos, saida, scores, vistas


def verificar(nome, comando, entrada, env, pasta, esperado, mesmos_bytes=True, mesmas_chamadas=True):
    """The same output (or as many bytes, if not mesmos_bytes), scores.txt
    and (if mesmas_chamadas) system calls as esperado's."""
    rasto = os.path.join(pasta, "rasto")
    saida, scores = correr(comando, entrada, env, rasto)
    if (saida if mesmos_bytes else len(saida)) != (esperado[0] if mesmos_bytes else len(esperado[0])):
        sys.exit(f"differs: the output of {nome}")
    if scores != esperado[1]:
        sys.exit(f"differs: the scores.txt of {nome}")
    vistas, esperadas = chamadas(rasto), esperado[2]
    os.unlink(rasto)
    if mesmas_chamadas and vistas != esperadas:
        i = next((i for i, (a, b) in enumerate(zip(vistas, esperadas)) if a != b), min(len(vistas), len(esperadas)))
        sys.exit(f"differs: the system calls of {nome}, from call {i}: {vistas[i:i + 3]} against {esperadas[i:i + 3]}")


def main():
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    hora = os.path.abspath(sys.argv[1])
    n, partidas, partidas_callgrind = (int(a) for a in sys.argv[2:5])
    jogos = [tuple(a.split(":")) for a in sys.argv[5:-1]]
    jogos = [(nome, os.path.abspath(jogo), os.path.abspath(sem)) for nome, jogo, sem in jogos]
    piso, piso_sem = (os.path.abspath(a) for a in sys.argv[-1].split(":"))
    modelo = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print(f"machine: {os.uname().machine}, {modelo}; {len(os.sched_getaffinity(0))} cores to run on "
          f"({os.cpu_count()} in all); folders and files in {TMPFS or tempfile.gettempdir()}")
    env = ambiente(hora, 1000)
    trabalho = tempfile.mkdtemp(dir=TMPFS)
    try:
        longa = os.path.join(trabalho, "longa")
        sessao(longa, partidas)
        argumentos, saida, scores, esperadas = gravar(jogos[0][1], longa, env, trabalho, "longa")
        comandos = [(nome, [jogo]) for nome, jogo, _ in jogos] + [("floor", [piso, "--em-cache"] + argumentos),
                                                                   ("floor, own bytes", [piso] + argumentos)]
        # A baseline may confine itself, and so open its file, as the game
        # does not: its calls are its own, its bytes and file the same.
        bases = {nome for nome, _, _ in jogos[1:]}
        for nome, comando in comandos[1:]:
            verificar(nome, comando, longa, env, trabalho, (saida, scores, esperadas), "--em-cache" not in comando,
                      nome not in bases)
        print(f"the same scores.txt from all, {len(esperadas):,} system calls from the game and the floor, "
              f"{len(saida):,} bytes, the same from all but the floor from its cache: {partidas} matches")

        print(f"{'CPU of the session':<40} {'s':>7} {'us/match':>9} {'x floor':>8}   (medians of {n} runs each)")
        for para_pipe, rotulo in ((False, "/dev/null"), (True, "a pipe")):
            tempos = {nome: [] for nome, _ in comandos}
            for i in range(n):
                ordem = comandos[i % len(comandos):] + comandos[:i % len(comandos)]
                for nome, comando in ordem if i % 2 == 0 else reversed(ordem):
                    tempos[nome].append(cpu(comando, longa, None, env, para_pipe)[0])
            for nome, _ in comandos:
                razao = statistics.median(a / b for a, b in zip(tempos[nome], tempos["floor"]))
                mediana = statistics.median(tempos[nome])
                print(f"{nome + ', output to ' + rotulo:<40} {mediana:7.3f} {mediana / partidas * 1e6:9.2f} "
                      f"{razao:8.2f}")

        # A session of matches less one of none, each program on both; the
        # floor's plan for each is read from the first game's.
        print(f"instructions a match (callgrind, {partidas_callgrind} matches less none, unconfined builds):")
        sessoes = []
        for quantas in (0, partidas_callgrind):
            entrada = os.path.join(trabalho, f"sessao{quantas}")
            sessao(entrada, quantas)
            sessoes.append((entrada, gravar(jogos[0][2], entrada, env, trabalho, str(quantas))[0]))
        for nome, comando in [(nome, [sem]) for nome, _, sem in jogos] + [("floor", [piso_sem])]:
            (vazio, antes), (cheio, depois) = (contar(comando + (argumentos if nome == "floor" else []), entrada, env)
                                               for entrada, argumentos in sessoes)
            funcoes = sorted(((v - antes.get(f, 0), f) for f, v in depois.items()), reverse=True)
            partes = "; ".join(f"{f} {v / partidas_callgrind:,.0f}" for v, f in funcoes[:5])
            print(f"  {nome}: {(cheio - vazio) / partidas_callgrind:,.0f}  (the most, a match: {partes})")
    finally:
        shutil.rmtree(trabalho)


if __name__ == "__main__":
    main()
