#!/usr/bin/env python3
"""Puts small faults into src/, one at a time, and runs the g++ suite on each:
a fault that no test notices shows where the tests are thin.

    scripts/mutantes.py [--quantos N] [--semente S] [--trabalhos T] [--ficheiros src/a.cpp ...]

Each fault is one change on one line: a comparison flipped or moved by one,
&& and || swapped, a condition inverted, true and false swapped, a constant
off by one, or a statement deleted. The work is done in a copy of the tree
(git worktree of HEAD plus the uncommitted changes), never in this one;
with --trabalhos, in that many copies side by side. The report lists every
fault that survived, and the share stopped per file. A fault the compiler
turns into the very same code as the original (a line the g++ build leaves
out, say) is not tried and not counted: it is listed apart.
"""
import argparse, os, queue, random, re, shutil, subprocess, sys, tempfile, threading

TROCAS = [
    # Comparisons stand between spaces; a template's brackets do not.
    (r"(?<=\s)==(?=\s)", "!="), (r"(?<=\s)!=(?=\s)", "=="), (r"(?<=\s)<=(?=\s)", "<"),
    (r"(?<=\s)>=(?=\s)", ">"), (r"(?<=\s)<(?=\s)", "<="), (r"(?<=\s)>(?=\s)", ">="),
    (r"&&", "||"), (r"\|\|", "&&"), (r"\btrue\b", "false"),
    (r"\bfalse\b", "true"), (r"(?<![\w.])([0-9]+)(?![\w.x])", None),
]


def mutantes_da_linha(linha):
    codigo = linha.split("//")[0]
    if not codigo.strip() or codigo.lstrip().startswith(("#", "*")) or '"' in codigo:
        return []
    resultado = []
    for padrao, troca in TROCAS:
        for m in re.finditer(padrao, codigo):
            if troca is None:
                novo = str(int(m.group(1)) + 1)
            else:
                novo = troca
            resultado.append(codigo[: m.start()] + novo + codigo[m.end():] + linha[len(codigo):])
    for m in re.finditer(r"\bif \(", codigo):
        resultado.append(codigo[: m.end()] + "!(" + codigo[m.end():].replace(") {", ")) {", 1)
                         + linha[len(codigo):] if ") {" in codigo else None)
    if re.match(r"^\s+[a-zA-Z_][\w:.>-]*(\(|\s*[-+*/]?=[^=]).*;\s*$", codigo) and "return" not in codigo:
        resultado.append(re.match(r"^(\s*)", codigo).group(1) + ";\n")
    return [r for r in resultado if r is not None and r != linha]


def correr(comando, pasta, limite, mostrar=False):
    # Each copy's tests keep their scratch folders inside it.
    ambiente = dict(os.environ, TMPDIR=os.path.join(pasta, "tmp"))
    try:
        # Tests print hostile names: their bytes need not be UTF-8.
        r = subprocess.run(comando, cwd=pasta, capture_output=True, text=True, errors="replace", timeout=limite,
                           env=ambiente)
        if r.returncode != 0 and mostrar:
            print(r.stdout[-6000:], r.stderr[-2000:])
        return r.returncode
    except subprocess.TimeoutExpired:
        return -1


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--quantos", type=int, default=60)
    p.add_argument("--semente", type=int, default=1)
    p.add_argument("--ficheiros", nargs="*", default=None)
    p.add_argument("--desde", type=int, default=1, help="skip the faults before this one")
    p.add_argument("--trabalhos", type=int, default=1, help="copies that try faults side by side")
    a = p.parse_args()
    raiz = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True).stdout.strip()
    # The game and the POSIX side of sistema.h: the g++ suite runs no other.
    ficheiros = a.ficheiros or sorted(
        os.path.relpath(os.path.join(pasta, f), raiz)
        for pasta in (os.path.join(raiz, "src"), os.path.join(raiz, "src", "posix"))
        for f in os.listdir(pasta) if f.endswith(".cpp") and f != "main.cpp")
    todos = []
    for f in ficheiros:
        for n, linha in enumerate(open(os.path.join(raiz, f)), 1):
            for novo in mutantes_da_linha(linha):
                todos.append((f, n, novo))
    random.Random(a.semente).shuffle(todos)
    escolhidos = todos[: a.quantos]

    copias = []
    try:
        for _ in range(max(1, a.trabalhos)):
            copias.append(preparar(raiz))
            guardarOriginais(copias[-1], sorted({f for f, _, _ in escolhidos}))
        contas, vivos = {}, []
        try:
            provar(escolhidos, a.desde, copias, contas, vivos)
        except KeyboardInterrupt:
            print("\nstopped by Ctrl-C: the summary so far", flush=True)
        resumir(contas, vivos)
    finally:
        for copia in copias:
            apagar(raiz, copia)


def copiar(raiz, prefixo):
    """A worktree of HEAD with the uncommitted changes, built with the gcc
    preset; its tests keep their scratch folders in its tmp/."""
    copia = tempfile.mkdtemp(prefix=prefixo)
    subprocess.run(["git", "worktree", "add", "--detach", "-q", copia], cwd=raiz, check=True)
    # Tests that a stopped run cut short leave their scratch folders
    # behind: those go in the copy too.
    os.makedirs(os.path.join(copia, "tmp"))
    diff = subprocess.run(["git", "diff", "HEAD"], cwd=raiz, capture_output=True).stdout
    if diff:
        subprocess.run(["git", "apply"], cwd=copia, input=diff, check=True)
    if correr(["cmake", "--preset", "gcc"], copia, 600, mostrar=True) or \
            correr(["cmake", "--build", "--preset", "gcc"], copia, 1800, mostrar=True):
        apagar(raiz, copia)
        sys.exit("the untouched copy does not build")
    return copia


def apagar(raiz, copia):
    subprocess.run(["git", "worktree", "remove", "--force", copia], cwd=raiz, capture_output=True)
    shutil.rmtree(copia, ignore_errors=True)


def preparar(raiz):
    """A copy of the tree, built and passing its tests untouched."""
    copia = copiar(raiz, "quimberlostan-mutantes-")
    if correr(["ctest", "--preset", "gcc", "--output-on-failure"], copia, 1200, mostrar=True):
        sys.exit("the untouched copy fails its tests")
    return copia


def guardarOriginais(copia, ficheiros):
    for f in ficheiros:
        _originais[(copia, f)] = codigo(copia, f)
        if not _originais[(copia, f)]:
            sys.exit(f"the build makes no object of {f}")


def provar(escolhidos, desde, copias, contas, vivos):
    """Puts each fault in a free copy in turn and runs the suite on it."""
    livres = queue.Queue()
    for copia in copias:
        livres.put(copia)
    trinco = threading.Lock()
    parar = threading.Event()

    def tentar(i, f, n, novo):
        copia = livres.get()
        try:
            if not parar.is_set():
                estado, original = provarUm(copia, f, n, novo)
                if parar.is_set():
                    return  # cut short by Ctrl-C: says nothing of the fault
                with trinco:
                    c = contas.setdefault(f, [0, 0, 0])
                    if estado in ("parado", "sobreviveu", "mesmo código"):
                        c[("parado", "sobreviveu", "mesmo código").index(estado)] += 1
                        if estado == "sobreviveu":
                            vivos.append((f, n, original.rstrip(), novo.rstrip()))
                    print(f"[{i}/{len(escolhidos)}] {estado}: {f}:{n}: {novo.strip()}", flush=True)
        finally:
            livres.put(copia)

    fios = []
    try:
        for i, (f, n, novo) in enumerate(escolhidos, 1):
            if i < desde:
                continue
            while livres.empty():
                threading.Event().wait(0.2)
            fio = threading.Thread(target=tentar, args=(i, f, n, novo))
            fio.start()
            fios.append(fio)
            threading.Event().wait(0.05)
        for fio in fios:
            fio.join()
    except KeyboardInterrupt:
        parar.set()
        for fio in fios:
            fio.join()
        raise


def provarUm(copia, f, n, novo):
    """The fault in the copy, the suite run on it, the copy put back."""
    caminho = os.path.join(copia, f)
    original = open(caminho).read().splitlines(keepends=True)
    mudado = original[:]
    mudado[n - 1] = novo
    open(caminho, "w").writelines(mudado)
    if correr(["cmake", "--build", "--preset", "gcc"], copia, 600) != 0:
        estado = "não compila"
    elif codigo(copia, f) == codigo(copia, f, original=True):
        # The compiler made the very same code of it (a line the build
        # leaves out, or a change it cannot tell from the original): no
        # test could ever stop it.
        estado = "mesmo código"
    else:
        # A fault that makes a test spin is stopped after a minute.
        estado = "parado" if correr(["ctest", "--preset", "gcc", "--stop-on-failure",
                                     "--timeout", "60"], copia, 900) != 0 else "sobreviveu"
    open(caminho, "w").writelines(original)
    # A fault that made the game spin leaves it running once ctest has
    # stopped the test that started it.
    subprocess.run(["pkill", "-KILL", "-f", os.path.join(copia, "build")], capture_output=True)
    # And what its tests left behind, however much a fault made them write.
    for resto in os.listdir(os.path.join(copia, "tmp")):
        shutil.rmtree(os.path.join(copia, "tmp", resto), ignore_errors=True)
    # Built back as it was, ready for the next fault.
    correr(["cmake", "--build", "--preset", "gcc"], copia, 600)
    return estado, original[n - 1]


_originais = {}


def codigo(copia, f, original=False):
    """The code the build made of f: its objects' bytes, less their debug
    information (which a change of columns alone changes). The original's
    is kept from the copy's first, untouched build."""
    chave = (copia, f)
    if original:
        return _originais[chave]
    pasta = os.path.join(copia, "build", "gcc")
    alvos = subprocess.run(["ninja", "-C", pasta, "-t", "targets", "all"], capture_output=True,
                           text=True).stdout.splitlines()
    objetos = sorted(a.split(":")[0] for a in alvos if a.split(":")[0].endswith("/" + f + ".o"))
    partes = []
    for objeto in objetos:
        sem = os.path.join(copia, "tmp", "sem-depuracao.o")
        subprocess.run(["objcopy", "--strip-debug", os.path.join(pasta, objeto), sem], check=True)
        partes.append(open(sem, "rb").read())
        os.remove(sem)
    return partes


def resumir(contas, vivos):
    print("\nsurvivors:")
    for f, n, antes, depois in vivos:
        print(f"  {f}:{n}\n    - {antes.strip()}\n    + {depois.strip()}")
    print("\nstopped per file:")
    for f, (parados, sobreviventes, mesmos) in sorted(contas.items()):
        total = parados + sobreviventes
        print(f"  {f}: {parados} of {total} ({100 * parados // max(total, 1)}%);"
              f" {mesmos} more the compiler made into the same code")


if __name__ == "__main__":
    main()
