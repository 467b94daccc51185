"""The game's texts, as bytes, read from tests/apoio/dialogo.txt, their one
place: one text a line, its name, a space and the text as a JSON string;
and a reader of the game's output up to one of them."""
import json
import os

_FICHEIRO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "apoio", "dialogo.txt")


def _ler():
    textos = {}
    with open(_FICHEIRO, encoding="ascii") as linhas:
        for linha in linhas:
            if linha[:1].isupper():
                nome, texto = linha.rstrip("\n").split(" ", 1)
                textos[nome] = json.loads(texto).encode("ascii")
    return textos


TEXTOS = _ler()
# The menu's prompt, its last line: what the game shows as it waits for a choice.
MENU = TEXTOS["MENU"].rsplit(b"\n", 1)[1]
PEDE_NOME = TEXTOS["PEDE_NOME"]
GRAVADA = TEXTOS["GRAVADA"].rstrip(b"\n")


def ler_ate(saida, fim, vezes=1):
    """Reads the game's output (a descriptor) until it ends with fim, seen
    vezes times in all; raises if the game ends first."""
    visto = b""
    while not (visto.endswith(fim) and visto.count(fim) >= vezes):
        parte = os.read(saida, 65536)
        if not parte:
            raise RuntimeError("the game ended early")
        visto += parte
    return visto
