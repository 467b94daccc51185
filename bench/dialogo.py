"""The game's texts, as bytes, read from tests/apoio/dialogo.txt, their one
place: one text a line, its name, a space and the text as a JSON string."""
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
