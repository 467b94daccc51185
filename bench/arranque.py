#!/usr/bin/env python3
"""The cost of starting: from the exec of each GAME given to its first
prompt on its output, the menu's, and to its answer to a first choice
typed ahead (the instructions, then the menu's prompt again), in a fresh
folder, for N runs of each, interleaved in turn so that a busy moment of
the machine falls on all alike. A game that confines itself at its first
read does so between the two.

Usage: bench/arranque.py N GAME...
Prints, for each game and each of the two, the median and the 10th and
90th percentiles in milliseconds, and its median against the first
game's."""
import os
import statistics
import sys
import tempfile
import time

from dialogo import MENU


def uma_corrida(jogo, pasta):
    entrada_l, entrada_e = os.pipe()
    saida_l, saida_e = os.pipe()
    inicio = time.perf_counter_ns()
    pid = os.posix_spawn(jogo, [jogo], {"LANG": "C.UTF-8"},
                         file_actions=[(os.POSIX_SPAWN_DUP2, entrada_l, 0), (os.POSIX_SPAWN_DUP2, saida_e, 1),
                                       (os.POSIX_SPAWN_CLOSE, entrada_e), (os.POSIX_SPAWN_CLOSE, saida_l)])
    os.close(entrada_l)
    os.close(saida_e)
    os.write(entrada_e, b"3\n")
    visto = b""
    tempos = []
    for vezes in (1, 2):
        while visto.count(MENU) < vezes:
            parte = os.read(saida_l, 65536)
            if not parte:
                raise RuntimeError(f"{jogo} ended before its menu")
            visto += parte
        tempos.append((time.perf_counter_ns() - inicio) / 1e6)
    os.write(entrada_e, b"0\n")
    os.close(entrada_e)
    os.close(saida_l)
    os.waitpid(pid, 0)
    return tempos


def main():
    corridas = int(sys.argv[1])
    jogos = [os.path.abspath(j) for j in sys.argv[2:]]
    tempos = {j: ([], []) for j in jogos}
    with tempfile.TemporaryDirectory() as pasta:
        os.chdir(pasta)
        for _ in range(20):  # the page cache and the loader warmed for all
            for j in jogos:
                uma_corrida(j, pasta)
        for k in range(corridas):
            for j in (jogos if k % 2 == 0 else reversed(jogos)):
                for medida, valor in zip(tempos[j], uma_corrida(j, pasta)):
                    medida.append(valor)
    for qual, nome in ((0, "to the first prompt"), (1, "to the answer to a first choice")):
        primeira = statistics.median(tempos[jogos[0]][qual])
        print(nome + ":")
        for j in jogos:
            t = sorted(tempos[j][qual])
            mediana = statistics.median(t)
            print(f"  {mediana:.3f} ms median (p10 {t[len(t) // 10]:.3f}, p90 {t[9 * len(t) // 10]:.3f}), "
                  f"{mediana / primeira:.2f}x the first: {sys.argv[2 + jogos.index(j)]}")


main()
