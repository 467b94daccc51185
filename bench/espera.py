#!/usr/bin/env python3
"""How long saves wait for the score file's lock, in a fresh folder under
FOLDER (by default the system's temporary one), timed from the name typed
to the menu's prompt that follows:

  listings  a save beside eight games listing a table of 200,000 entries
            over and over (they wait behind it, it waits for their reads
            under way): the median and the longest of N saves;
  queue     thirty games saving at once, each fdatasync 200 ms slow
            (strace -e inject=fdatasync:delay_exit=200000, as a busy disk
            or a slow network folder does): how many were saved, and the
            longest wait;
  stalled   a save while another process holds the lock and never changes
            the file: the whole wait before the error line (3 s, and the
            game's own work).

Usage: bench/espera.py GAME [N] [FOLDER]   (N: 30 saves beside the listings)"""
import fcntl
import os
import statistics
import subprocess
import sys
import tempfile
import time

TIROS = "".join(f"{l} {c}\n" for l in range(5) for c in range(10))
from dialogo import GRAVADA, MENU, PEDE_NOME, ler_ate


def gravar(comando, aqui, nome):
    """One match and its save: the seconds from the name typed to the next
    menu, and whether the game said it saved."""
    p = subprocess.Popen(comando, cwd=aqui, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    entrada, saida = p.stdin.fileno(), p.stdout.fileno()
    os.write(entrada, ("1\n" + TIROS).encode())
    ler_ate(saida, PEDE_NOME)
    inicio = time.perf_counter()
    os.write(entrada, f"{nome}\n".encode())
    resposta = ler_ate(saida, MENU)
    espera = time.perf_counter() - inicio
    os.write(entrada, b"0\n")
    p.communicate()
    return espera, GRAVADA in resposta


def ao_lado_de_listagens(jogo, gravacoes, pasta):
    with tempfile.TemporaryDirectory(dir=pasta) as aqui:
        with open(os.path.join(aqui, "scores.txt"), "w") as f:
            f.writelines(f"j{i} {i % 1500}\n" for i in range(200000))
        pedidos = os.path.join(aqui, "listagens")
        with open(pedidos, "wb") as f:
            f.write(b"2\n" * 100000)
        listas = []
        for _ in range(8):
            with open(pedidos, "rb") as entrada:
                listas.append(subprocess.Popen([jogo], cwd=aqui, stdin=entrada, stdout=subprocess.DEVNULL))
        time.sleep(0.5)  # under way: how long they took to start is not measured
        esperas, gravadas = [], 0
        for k in range(gravacoes):
            espera, gravada = gravar([jogo], aqui, f"rui{k}")
            esperas.append(espera)
            gravadas += gravada
        for lista in listas:
            lista.kill()
            lista.wait()
    return esperas, gravadas


def em_fila(jogo, pasta):
    with tempfile.TemporaryDirectory(dir=pasta) as aqui:
        lento = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync",
                 "-e", "inject=fdatasync:delay_exit=200000", jogo]
        jogos = []
        for k in range(30):
            p = subprocess.Popen(lento, cwd=aqui, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
            os.write(p.stdin.fileno(), ("1\n" + TIROS).encode())
            jogos.append(p)
        for p in jogos:
            ler_ate(p.stdout.fileno(), PEDE_NOME)
        inicios = []
        for k, p in enumerate(jogos):
            inicios.append(time.perf_counter())
            os.write(p.stdin.fileno(), f"j{k}\n0\n".encode())
        esperas, gravadas = [], 0
        for inicio, p in zip(inicios, jogos):
            resposta = p.communicate()[0]
            esperas.append(time.perf_counter() - inicio)
            gravadas += GRAVADA in resposta
        with open(os.path.join(aqui, "scores.txt")) as f:
            linhas = f.read().splitlines()
    return esperas, gravadas, len(linhas), len(set(linhas))


def preso(jogo, pasta):
    with tempfile.TemporaryDirectory(dir=pasta) as aqui:
        caminho = os.path.join(aqui, "scores.txt")
        with open(caminho, "w") as f:
            f.write("ana 300\n")
        d = os.open(caminho, os.O_RDWR)
        fcntl.lockf(d, fcntl.LOCK_EX | fcntl.LOCK_NB)
        espera, gravada = gravar([jogo], aqui, "rui")
        os.close(d)
    return espera, gravada


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    jogo = os.path.abspath(sys.argv[1])
    resto = sys.argv[2:]
    gravacoes = int(resto.pop(0)) if resto and resto[0].isdigit() else 30
    pasta = resto[0] if resto else None

    esperas, gravadas = ao_lado_de_listagens(jogo, gravacoes, pasta)
    print(f"listings: {gravadas} of {len(esperas)} saved, median {statistics.median(esperas) * 1000:.1f} ms, "
          f"longest {max(esperas) * 1000:.1f} ms")
    esperas, gravadas, linhas, diferentes = em_fila(jogo, pasta)
    print(f"queue: {gravadas} of 30 saved, {linhas} lines ({diferentes} different), "
          f"longest wait {max(esperas):.2f} s")
    espera, gravada = preso(jogo, pasta)
    print(f"stalled: {'saved' if gravada else 'refused'} after {espera:.3f} s")


if __name__ == "__main__":
    main()
