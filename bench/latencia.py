#!/usr/bin/env python3
"""The latency of a save as the player feels it: from the name typed to
the menu's prompt that follows, for each of N matches played through pipes,
in a fresh folder under each FOLDER given (an ext4 and a tmpfs one, say).

Usage: bench/latencia.py GAME [N] FOLDER...
Prints, for each folder, its file system and the median, 90th percentile
and maximum in milliseconds."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

TIROS = "".join(f"{l} {c}\n" for l in range(5) for c in range(10))
from dialogo import MENU, PEDE_NOME, ler_ate


def medir(jogo, partidas, pasta):
    atrasos = []
    with tempfile.TemporaryDirectory(dir=pasta) as aqui:
        p = subprocess.Popen([jogo], cwd=aqui, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        entrada, saida = p.stdin.fileno(), p.stdout.fileno()
        ler_ate(saida, MENU)
        for k in range(partidas):
            os.write(entrada, ("1\n" + TIROS).encode())
            ler_ate(saida, PEDE_NOME)
            inicio = time.perf_counter()
            os.write(entrada, f"j{k}\n".encode())
            ler_ate(saida, MENU)
            atrasos.append((time.perf_counter() - inicio) * 1000)
        os.write(entrada, b"0\n")
        p.wait()
    return atrasos


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    jogo = os.path.abspath(sys.argv[1])
    partidas = int(sys.argv[2]) if sys.argv[2].isdigit() else 100
    pastas = sys.argv[3:] if sys.argv[2].isdigit() else sys.argv[2:]
    for pasta in pastas:
        tipo = subprocess.run(["stat", "-f", "-c", "%T", pasta], capture_output=True, text=True).stdout.strip()
        a = sorted(medir(jogo, partidas, pasta))
        print(f"{pasta} ({tipo}): median {statistics.median(a):.3f} ms, "
              f"p90 {a[int(len(a) * 0.9)]:.3f} ms, max {a[-1]:.3f} ms, over {len(a)} saves")


if __name__ == "__main__":
    main()
