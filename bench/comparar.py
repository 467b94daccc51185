#!/usr/bin/env python3
"""Measures the game beside a baseline build, in one run, in paired runs
whose order alternates, and reports medians: the figures then depend on
the two builds, not on the machine's mood.

Usage: bench/comparar.py NEW BASE HORA_FIXA [PAIRS] [MATCHES]
  NEW, BASE    the two game executables
  HORA_FIXA    the preload that fixes the clock (the fleet of every run)
  PAIRS        paired runs per figure (5)
  MATCHES      matches in the long session (20000)

Before any figure, it checks that both builds print the same bytes and
leave the same scores.txt: every recorded session, a long random session
with bad input, and several hundred random hostile score files. A
difference ends the run with status 1."""
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

AQUI = os.path.dirname(os.path.abspath(__file__))
SESSOES = os.path.join(AQUI, "..", "tests", "sessoes")
TMPFS = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
from latencia import MENU, TIROS, ler_ate


# The second the recorded sessions were played on: their fleet's seed.
with open(os.path.join(AQUI, "..", "tests", "semente_das_sessoes")) as f:
    SEMENTE = int(f.read())


def ambiente(hora, semente=SEMENTE):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
    env.update(LANG="C.UTF-8", LD_PRELOAD=hora, QUIMBERLOSTAN_HORA=str(semente))
    return env


def jogar(jogo, entrada, scores=None, env=None, pasta=None, saida=subprocess.PIPE):
    """Runs the game in a fresh folder; (output, scores.txt or None)."""
    with tempfile.TemporaryDirectory(dir=pasta) as aqui:
        if scores is not None:
            with open(os.path.join(aqui, "scores.txt"), "wb") as f:
                f.write(scores)
        r = subprocess.run([jogo], input=entrada, cwd=aqui, env=env, stdout=saida, check=False)
        ficheiro = os.path.join(aqui, "scores.txt")
        depois = open(ficheiro, "rb").read() if os.path.exists(ficheiro) else None
        return r.stdout, depois


def sessao_aleatoria(acaso, partidas):
    """Whole matches, with the bad input a player types: words, numbers
    out of the board, signs, huge numbers, cells shot twice, commas."""
    ruido = ["x", "-1 5", "10 0", "2,7", "+3 +4", "99999999999999 1", "abc def", "0 0", "\t", "3x"]
    partes = []
    for p in range(partidas):
        partes.append(acaso.choice(["1\n", "1\n", "1\n", "7\n", "abc\n", "3\n", "2\n"]))
        if partes[-1] != "1\n":
            partes.append("1\n")
        tiros = [f"{l} {c}" for l in range(10) for c in range(10)]
        acaso.shuffle(tiros)
        for t in tiros[:50]:
            if acaso.random() < 0.15:
                partes.append(acaso.choice(ruido) + "\n")
            partes.append(t + "\n")
        partes.append(f"nome{p}\n")
    partes.append("0\n")
    return "".join(partes).encode()


def ficheiro_hostil(acaso):
    nomes = [b"ana", b"Jo\xc3\xa3o", b"\xe6\x97\xa5", b"\xc3", b"a\x1b[2J", b"\xd7\x90b", b"\xf0\x9f\x98\x80",
             b"\xe2\x80\x8b", b"+", b"-", b"\xc2\x9b31m", b"\x9b"]
    espacos = [b" ", b"\t", b"\n", b"\r\n", b"\0", b"\0" * 5000, b"\v"]
    numeros = [b"0", b"7", b"-5", b"+12", b"007", b"999999999", b"2147483648", b"-2147483649",
               b"99999999999999999999", b"12abc", b"abc", b"+"]
    partes = []
    for _ in range(acaso.randrange(300)):
        nome = acaso.choice(nomes)
        if acaso.random() < 0.1:
            nome += acaso.choice([b"z", b"\xc3\xa3", b"\xe6\x97\xa5"]) * acaso.randrange(20, 40)
        partes += [acaso.choice(espacos), nome, acaso.choice(espacos)]
        if acaso.random() > 0.03:
            partes.append(acaso.choice(numeros))
        if acaso.random() < 0.02:
            tamanho = sum(len(p) for p in partes)
            partes.append(b" " * (16384 - tamanho % 16384 - acaso.randrange(4)))
    return b"".join(partes)


def verificar(novo, base, hora):
    casos = 0
    env = ambiente(hora)
    for nome in sorted(os.listdir(SESSOES)):
        p = os.path.join(SESSOES, nome)
        entrada = open(os.path.join(p, "entrada"), "rb").read()
        antes = open(os.path.join(p, "antes"), "rb").read() if os.path.exists(os.path.join(p, "antes")) else None
        if jogar(novo, entrada, antes, env) != jogar(base, entrada, antes, env):
            sys.exit(f"differs: recorded session {nome}")
        casos += 1
    acaso = random.Random(20261221)
    longa = sessao_aleatoria(acaso, 300)
    if jogar(novo, longa, b"velho 1\n", env) != jogar(base, longa, b"velho 1\n", env):
        sys.exit("differs: the long random session with bad input")
    casos += 1
    for i in range(300):
        ficheiro = ficheiro_hostil(acaso)
        entrada = b"2\n1\n" + TIROS.encode() + b"zed\n2\n0\n"
        if jogar(novo, entrada, ficheiro, env, TMPFS) != jogar(base, entrada, ficheiro, env, TMPFS):
            with open("hostil-que-difere", "wb") as f:
                f.write(ficheiro)
            sys.exit(f"differs: hostile score file {i} (kept as ./hostil-que-difere)")
        casos += 1
    return casos


def cpu(jogo, entrada, scores, env, para_pipe):
    """The game's CPU seconds (user + system) and peak RSS (KiB) for one
    run, its output to /dev/null or to a pipe that cat drains; jogo is an
    executable, or a command as a list."""
    with tempfile.TemporaryDirectory(dir=TMPFS) as aqui:
        if scores:
            shutil.copyfile(scores, os.path.join(aqui, "scores.txt"))
        leitor = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL) if para_pipe else None
        with open(entrada, "rb") as dentro, open(os.devnull, "wb") as nada:
            # time reports the game's own peak RSS; the rusage of time,
            # which waited for the game, holds the game's CPU.
            tempo = os.path.join(aqui, "..rss")
            comando = jogo if isinstance(jogo, list) else [jogo]
            p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", tempo] + comando, cwd=aqui, env=env, stdin=dentro,
                                 stdout=leitor.stdin if leitor else nada)
            _, estado, uso = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(estado)
            rss = int(open(tempo).read().split()[-1])
        if leitor:
            leitor.stdin.close()
            leitor.wait()
        return uso.ru_utime + uso.ru_stime, rss


def pares(novo, base, n, medida):
    a, b = [], []
    for i in range(n):
        ordem = [(novo, a), (base, b)] if i % 2 == 0 else [(base, b), (novo, a)]
        for jogo, lista in ordem:
            lista.append(medida(jogo))
    return a, b


def chamadas_por_gravacao(jogo, pasta):
    """System calls of one save into an existing file, the game's and its
    porteiro's: the game's from its first act after the name is read (its
    request to the porteiro, or, in a game without one, its own look at
    scores.txt) to its close of the descriptor the line was written to; the
    porteiro's from its receipt of that request to its answer to the
    game's last one, to sync the name. Each process's calls are taken in
    its own order (a file each), which no scheduling changes."""
    with tempfile.TemporaryDirectory(dir=pasta) as aqui:
        with open(os.path.join(aqui, "scores.txt"), "w") as f:
            f.write("ana 300\n")
        rastos = os.path.join(aqui, "..rasto")
        os.mkdir(rastos)
        subprocess.run(["strace", "-ff", "-qq", "-o", os.path.join(rastos, "r"), jogo],
                       input=("1\n" + TIROS + "rui\n0\n").encode(), cwd=aqui, stdout=subprocess.DEVNULL, check=True)
        processos = [open(os.path.join(rastos, r)).read().splitlines() for r in os.listdir(rastos)]
        do_jogo = next(p for p in processos if p and p[0].startswith("execve("))
        escrita = next(i for i, c in enumerate(do_jogo) if re.match(r'write\(\d+, "rui ', c))
        descritor = re.match(r"write\((\d+),", do_jogo[escrita]).group(1)
        nome = max(i for i in range(escrita) if do_jogo[i].startswith("read(0,"))  # the read that took the name
        inicio = next(i for i in range(nome + 1, escrita)
                      if do_jogo[i].startswith("sendmsg(") or '"scores.txt"' in do_jogo[i])
        fim = next(i for i in range(escrita, len(do_jogo)) if re.match(rf"close\({descritor}\)", do_jogo[i]))
        contadas = fim - inicio + 1
        for porteiro in (p for p in processos if p is not do_jogo):
            pedidos = [i for i, c in enumerate(porteiro) if c.startswith("recvmsg(") and 'iov_base="\\2\\0\\0\\0"' in c]
            if not pedidos:
                continue
            primeiro = pedidos[-1]  # the save's opening, the last asked for
            ultimo = next(i for i in range(primeiro, len(porteiro)) if 'iov_base="\\3\\0\\0\\0"' in porteiro[i])
            resposta = next(i for i in range(ultimo, len(porteiro)) if porteiro[i].startswith("sendmsg("))
            contadas += resposta - primeiro + 1
        tipo = subprocess.run(["stat", "-f", "-c", "%T", aqui], capture_output=True, text=True).stdout.strip()
        return contadas, tipo


def memoria_privada(jogo, env):
    """Private dirty KiB of the game waiting at the menu after a match."""
    with tempfile.TemporaryDirectory() as aqui:
        p = subprocess.Popen([jogo], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=aqui, env=env)
        p.stdin.write(("1\n" + TIROS + "rui\n").encode())
        p.stdin.flush()
        ler_ate(p.stdout.fileno(), MENU, 2)
        rollup = open(f"/proc/{p.pid}/smaps_rollup").read()
        privada = sum(int(m) for m in re.findall(r"Private_Dirty:\s+(\d+) kB", rollup))
        p.stdin.write(b"0\n")
        p.stdin.close()
        p.stdout.read()
        p.wait()
        return privada


def tamanho_sem_simbolos(jogo):
    with tempfile.TemporaryDirectory() as aqui:
        destino = os.path.join(aqui, "jogo")
        subprocess.run(["strip", "-o", destino, jogo], check=True)
        return os.path.getsize(destino)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    novo, base, hora = (os.path.abspath(a) for a in sys.argv[1:4])
    n = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    partidas = int(sys.argv[5]) if len(sys.argv) > 5 else 20000
    modelo = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print(f"machine: {os.uname().machine}, {modelo}; {len(os.sched_getaffinity(0))} cores to run on "
          f"({os.cpu_count()} in all); scores in {TMPFS or tempfile.gettempdir()}")
    print(f"same bytes from both builds: {verificar(novo, base, hora)} cases")

    trabalho = tempfile.mkdtemp(dir=TMPFS)
    try:
        longa = os.path.join(trabalho, "longa")
        with open(longa, "w") as f:
            for p in range(partidas):
                f.write("1\n" + TIROS + f"jogador{p}\n")
            f.write("0\n")
        listar = os.path.join(trabalho, "listar")
        with open(listar, "w") as f:
            f.write("2\n0\n")
        tabelas = {}
        for entradas in (10**6, 10**7):
            caminho = os.path.join(trabalho, f"tabela{entradas}")
            with open(caminho, "w") as f:
                f.writelines(f"j{i} {i % 1500}\n" for i in range(entradas))
            tabelas[entradas] = caminho
        env = ambiente(hora, 1000)
        linhas = []

        def figura(nome, medida):
            a, b = pares(novo, base, n, medida)
            ra = [x / y for x, y in zip(a, b) if y > 0]
            linhas.append((nome, statistics.median(a), statistics.median(b), statistics.median(ra)))

        rss = {}

        def sessao(para_pipe):
            def medir(jogo):
                c, m = cpu(jogo, longa, None, env, para_pipe)
                rss.setdefault(jogo, []).append(m)
                return c
            return medir

        figura(f"CPU s, {partidas} matches, output to /dev/null", sessao(False))
        figura(f"CPU s, {partidas} matches, output to a pipe", sessao(True))
        for entradas, caminho in tabelas.items():
            figura(f"CPU s, listing {entradas:,} entries", lambda jogo, c=caminho: cpu(jogo, listar, c, env, False)[0])
        print(f"{'figure':<46} {'new':>9} {'base':>9} {'ratio':>7}   (medians of {n} paired runs)")
        for nome, a, b, r in linhas:
            print(f"{nome:<46} {a:9.3f} {b:9.3f} {r:7.2f}")
        pasta_disco = os.environ.get("QUIMBERLOSTAN_PASTA_DISCO", os.getcwd())
        for jogo, rotulo in ((novo, "new"), (base, "base")):
            chamadas, tipo = chamadas_por_gravacao(jogo, pasta_disco)
            print(f"{rotulo}: {chamadas} system calls per save into an existing file on {tipo}; "
                  f"stripped {tamanho_sem_simbolos(jogo):,} bytes; peak RSS {statistics.median(rss[jogo]):.0f} KiB; "
                  f"private dirty {memoria_privada(jogo, env)} KiB")
    finally:
        shutil.rmtree(trabalho)


if __name__ == "__main__":
    main()
