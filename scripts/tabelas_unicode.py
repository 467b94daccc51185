#!/usr/bin/env python3
"""Writes the Unicode tables of src/utf8.cpp from the Unicode Character
Database that the distribution ships (Debian's unicode-data package, in
/usr/share/unicode), between the lines that mark them:

  DISFARCES   what the table shows as '?': controls (Cc), format characters
              (Cf), separators (Zs, Zl, Zp), every Default_Ignorable_Code_Point,
              the noncharacters, and the blank patterns that look like nothing
              (U+2800);
  DIREITA     the code points of strong right-to-left direction (Bidi_Class R
              and AL), which reorder what follows them on a terminal: as
              extracted/DerivedBidiClass.txt gives them, with its @missing
              defaults, so that the unassigned code points of right-to-left
              blocks, and letters newer than these tables, count too; and
              every code point of a right-to-left block (Blocks.txt: one
              whose code points, noncharacters aside, all default to R or AL
              there), whatever its class now: a mark that is neutral in
              these tables may be a letter in a terminal's older ones.

Usage: scripts/tabelas_unicode.py [--verificar] [UCD_FOLDER]
With --verificar, writes nothing and fails if the tables differ."""
import os
import re
import sys

INICIO = "// Made by scripts/tabelas_unicode.py"
FIM = "// End of the tables made by scripts/tabelas_unicode.py."

# Blank to the eye but none of the classes above.
EM_BRANCO = [(0x2800, 0x2800)]  # braille pattern blank


def ler_dados(pasta):
    """Each code point's general category."""
    categorias = {}
    primeiro = None
    with open(os.path.join(pasta, "UnicodeData.txt"), encoding="utf-8") as dados:
        for linha in dados:
            campos = linha.split(";")
            codigo = int(campos[0], 16)
            nome, categoria = campos[1], campos[2]
            if nome.endswith(", First>"):
                primeiro = codigo
                continue
            inicio = primeiro if nome.endswith(", Last>") else codigo
            primeiro = None
            for c in range(inicio, codigo + 1):
                categorias[c] = categoria
    return categorias


DA_DIREITA = ("R", "AL", "Right_To_Left", "Arabic_Letter")


def ler_direita(pasta, nao_caracteres):
    """The code points whose Bidi_Class is R or AL, and those of the blocks
    whose code points (noncharacters aside) all default to R or AL: first
    the @missing defaults, each over the ones before it, then the values
    listed."""
    classes = ["L"] * 0x110000
    listados = []
    with open(os.path.join(pasta, "extracted", "DerivedBidiClass.txt"), encoding="utf-8") as dados:
        for linha in dados:
            omissao = re.match(r"#\s*@missing:\s*([0-9A-F]+)\.\.([0-9A-F]+)\s*;\s*(\w+)", linha)
            if omissao:
                de, ate, classe = int(omissao.group(1), 16), int(omissao.group(2), 16), omissao.group(3)
                classes[de:ate + 1] = [classe] * (ate - de + 1)
                continue
            linha = linha.split("#")[0].strip()
            if linha:
                intervalo, classe = [parte.strip() for parte in linha.split(";")[:2]]
                de, _, ate = intervalo.partition("..")
                listados.append((int(de, 16), int(ate or de, 16), classe))
    direita = set()
    for de, ate in ler_blocos(pasta):
        if all(classes[c] in DA_DIREITA for c in range(de, ate + 1) if c not in nao_caracteres):
            direita.update(range(de, ate + 1))
    for de, ate, classe in listados:
        classes[de:ate + 1] = [classe] * (ate - de + 1)
    return direita | {c for c, classe in enumerate(classes) if classe in DA_DIREITA}


def ler_blocos(pasta):
    """Each block's first and last code point."""
    blocos = []
    with open(os.path.join(pasta, "Blocks.txt"), encoding="utf-8") as dados:
        for linha in dados:
            linha = linha.split("#")[0].strip()
            if linha:
                de, _, ate = linha.split(";")[0].strip().partition("..")
                blocos.append((int(de, 16), int(ate, 16)))
    return blocos


def ler_propriedade(pasta, ficheiro, propriedade):
    pontos = set()
    with open(os.path.join(pasta, ficheiro), encoding="utf-8") as dados:
        for linha in dados:
            linha = linha.split("#")[0].strip()
            if not linha:
                continue
            intervalo, nome = [parte.strip() for parte in linha.split(";")[:2]]
            if nome != propriedade:
                continue
            de, _, ate = intervalo.partition("..")
            pontos.update(range(int(de, 16), int(ate or de, 16) + 1))
    return pontos


def intervalos(pontos):
    resultado = []
    for c in sorted(pontos):
        if resultado and resultado[-1][1] == c - 1:
            resultado[-1][1] = c
        else:
            resultado.append([c, c])
    return resultado


def versao(pasta):
    with open(os.path.join(pasta, "DerivedCoreProperties.txt"), encoding="utf-8") as dados:
        m = re.search(r"DerivedCoreProperties-([\d.]+)\.txt", dados.readline())
    return m.group(1) if m else "?"


def tabela(nome, comentario, lista):
    linhas = [f"// {comentario}", f"constexpr Intervalo {nome}[] = {{"]
    itens = [f"{{0x{de:04X}, 0x{ate:04X}}}," for de, ate in lista]
    atual = "   "
    for item in itens:
        if len(atual) + 1 + len(item) > 100:
            linhas.append(atual)
            atual = "   "
        atual += " " + item
    linhas.append(atual)
    linhas.append("};")
    return linhas


def gerar(pasta):
    categorias = ler_dados(pasta)
    disfarces = {c for c, g in categorias.items() if g in ("Cc", "Cf", "Zs", "Zl", "Zp")}
    disfarces |= ler_propriedade(pasta, "DerivedCoreProperties.txt", "Default_Ignorable_Code_Point")
    nao_caracteres = ler_propriedade(pasta, "PropList.txt", "Noncharacter_Code_Point")
    disfarces |= nao_caracteres
    for de, ate in EM_BRANCO:
        disfarces.update(range(de, ate + 1))
    direita = ler_direita(pasta, nao_caracteres)
    texto = [f"{INICIO} from Unicode {versao(pasta)}: edit that, not these.", ""]
    texto += tabela("DISFARCES", "Shown as blank or as nothing, obeyed by the terminal, or reordering what follows.",
                    intervalos(disfarces))
    texto.append("")
    texto += tabela("DIREITA", "Right to left: Bidi_Class R or AL (unassigned ones included), or a right-to-left block.",
                    intervalos(direita))
    texto.append(FIM)
    return "\n".join(texto) + "\n"


def main():
    argumentos = sys.argv[1:]
    verificar = "--verificar" in argumentos
    argumentos = [a for a in argumentos if a != "--verificar"]
    pasta = argumentos[0] if argumentos else "/usr/share/unicode"
    destino = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "utf8.cpp")
    with open(destino, encoding="utf-8") as f:
        fonte = f.read()
    inicio, fim = fonte.find(INICIO), fonte.find(FIM)
    if inicio < 0 or fim < 0:
        sys.exit(f"{destino}: the lines that mark the tables are missing")
    novo = fonte[:inicio] + gerar(pasta) + fonte[fim + len(FIM) + 1:]
    if verificar:
        if novo != fonte:
            sys.exit("src/utf8.cpp: the Unicode tables differ from the data; run scripts/tabelas_unicode.py")
        print("the Unicode tables match the data")
        return
    with open(destino, "w", encoding="utf-8") as f:
        f.write(novo)


if __name__ == "__main__":
    main()
