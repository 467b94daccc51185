#!/usr/bin/env python3
"""The console game reading from a pseudo-terminal in canonical mode, as in
a player's terminal: the keys on standard input are typed into the terminal,
all at once; what the game writes comes out on standard output, through a
pipe, apart from the terminal's echo. Exits with the game's status.

    no_terminal.py JOGO < teclas
"""
import os
import select
import subprocess
import sys
import termios

# Backspace then erases a whole UTF-8 character, as a UTF-8 terminal sets it.
IUTF8 = getattr(termios, "IUTF8", 0o40000)


def main():
    teclas = sys.stdin.buffer.read()
    mestre, escravo = os.openpty()
    atributos = termios.tcgetattr(escravo)
    atributos[0] |= IUTF8 | termios.ICRNL
    atributos[3] |= termios.ICANON | termios.ECHO | termios.ECHOE | termios.ISIG
    termios.tcsetattr(escravo, termios.TCSANOW, atributos)
    jogo = subprocess.Popen([sys.argv[1]], stdin=escravo, stdout=subprocess.PIPE, start_new_session=True)
    os.close(escravo)
    os.set_blocking(mestre, False)
    saida = jogo.stdout.fileno()
    por_escrever = teclas
    while True:
        escrita = [mestre] if por_escrever else []
        prontos, podem, _ = select.select([mestre, saida], escrita, [], 30)
        if not prontos and not podem:
            jogo.kill()
            sys.exit("the game neither wrote nor read for 30 s")
        if mestre in podem:
            escritos = os.write(mestre, por_escrever[:256])
            por_escrever = por_escrever[escritos:]
        if mestre in prontos:
            try:
                os.read(mestre, 65536)  # the echo, which the game does not write
            except OSError:
                pass
        if saida in prontos:
            dados = os.read(saida, 65536)
            if not dados:
                break
            sys.stdout.buffer.write(dados)
    sys.stdout.buffer.flush()
    sys.exit(jogo.wait())


if __name__ == "__main__":
    main()
