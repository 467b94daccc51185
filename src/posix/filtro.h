// The seccomp filters of the game and of its porteiro: for each process,
// the system calls it makes once confined, under every name an
// architecture gives them (the C library picks among them; those on files
// come from src/posix/chamadas.txt), and the program that lets exactly
// those through. Made as the game is compiled,
// so that a test can run each program, on any architecture, without a
// kernel. (src/posix/arquitetura.h says the architectures it is written
// for.)
#pragma once

#include <linux/filter.h>
#include <linux/net.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "arquitetura.h"

namespace filtro {

// The game's calls. None names a path: every file it works on is a
// descriptor its porteiro handed over.
inline constexpr int DO_JOGO[] = {
// the score file, once open: read, lock, append, sync, cut back, close; and
// standard input and output, which read and write serve too
#include "chamadas_do_jogo.inc"
    // the porteiro, over their socket (socketcall where the C library
    // reaches the socket through it: to send and receive only, below)
    SYS_sendmsg,
    SYS_recvmsg,
    // the bounded wait for another game's lock
    SYS_clock_gettime,
#ifdef SYS_clock_gettime64
    SYS_clock_gettime64,
#endif
    SYS_clock_nanosleep,
#ifdef SYS_clock_nanosleep_time64
    SYS_clock_nanosleep_time64,
#endif
    SYS_nanosleep,
// the clock that seeds the fleet, where the kernel gives no vDSO
#ifdef SYS_time
    SYS_time,
#endif
    SYS_gettimeofday,
};

// The porteiro's calls: its requests and answers, and the acts on the one
// file it opens.
inline constexpr int DO_PORTEIRO[] = {
// the acts: look at each step of the name, follow the player's links,
// check, open, make, sync the folder, remove the empty file a failed first
// save made
#include "chamadas_do_porteiro.inc"
    // requests and answers, over its socket (socketcall as for the game)
    SYS_sendmsg,
    SYS_recvmsg,
    // whose a link is
    SYS_geteuid,
#ifdef SYS_geteuid32
    SYS_geteuid32,
#endif
    // none of its own: the tests' fault injector writes its record with it
    SYS_write,
};

// What both processes make: a wait on a descriptor (the game's console;
// the porteiro makes none of its own, but the tests' fault injector holds
// or delays a call with it), the end, what the kernel itself asks of a
// process, and abort(), on a broken stack canary or checked buffer: the C
// library's last message, then it masks signals and raises SIGABRT at
// itself (signals to itself only, below).
inline constexpr int DE_AMBOS[] = {
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_ppoll
    SYS_ppoll,
#endif
#ifdef SYS_ppoll_time64
    SYS_ppoll_time64,
#endif
    SYS_exit_group,
    SYS_exit,
    SYS_rt_sigreturn,
    SYS_restart_syscall,
#ifdef SYS_sigreturn
    SYS_sigreturn,
#endif
    SYS_writev,
    SYS_rt_sigprocmask,
    SYS_rt_sigaction,
    SYS_getpid,
    SYS_gettid,
};

// The most calls a list may hold.
constexpr std::size_t MAX_CHAMADAS = 64;

// A list's calls, sorted, each once (an architecture may give two names
// one number).
struct Ordenadas {
    std::uint32_t numeros[MAX_CHAMADAS];
    std::size_t quantas;
};

// A process's own list and the calls of both.
template <std::size_t N>
constexpr Ordenadas ordenar(const int (&lista)[N]) {
    static_assert(N + std::size(DE_AMBOS) <= MAX_CHAMADAS);
    Ordenadas ordenadas{};
    for (const int chamada : lista) ordenadas.numeros[ordenadas.quantas++] = static_cast<std::uint32_t>(chamada);
    for (const int chamada : DE_AMBOS) ordenadas.numeros[ordenadas.quantas++] = static_cast<std::uint32_t>(chamada);
    std::sort(ordenadas.numeros, ordenadas.numeros + ordenadas.quantas);
    ordenadas.quantas = static_cast<std::size_t>(std::unique(ordenadas.numeros, ordenadas.numeros + ordenadas.quantas) -
                                                 ordenadas.numeros);
    return ordenadas;
}

inline constexpr Ordenadas JOGO = ordenar(DO_JOGO);
inline constexpr Ordenadas PORTEIRO = ordenar(DO_PORTEIRO);

// A filter's program: the architecture, then the calls whose arguments
// matter (kill and tgkill, to the process alone; wait4, for its child;
// socketcall, to send and receive alone), then a binary search over the sorted numbers, down to
// runs of a few compared one by one. A kernel loading it runs it for
// every call number, to learn which it always allows: a search takes a
// handful of comparisons for each. No path but those looks at a call's
// arguments, so the kernel can cache every other answer.
constexpr std::size_t POR_FOLHA = 4;
constexpr std::size_t MAXIMO = 32 + 3 * MAX_CHAMADAS;  // a bound that the generator checks below

struct Programa {
    sock_filter instrucoes[MAXIMO];
    std::size_t tamanho;
    bool cabe;  // every instruction and every jump fitted
};

constexpr std::uint32_t PERMITIR = SECCOMP_RET_ALLOW;

constexpr void instrucao(Programa& p, std::uint16_t codigo, std::uint32_t k, std::size_t seVerdade = 0,
                         std::size_t seFalso = 0) {
    if (p.tamanho >= MAXIMO || seVerdade > 255 || seFalso > 255) {
        p.cabe = false;
        return;
    }
    p.instrucoes[p.tamanho++] = sock_filter{codigo, static_cast<std::uint8_t>(seVerdade),
                                            static_cast<std::uint8_t>(seFalso), k};
}

// The instructions the search over numeros[de, ate) takes.
constexpr std::size_t tamanhoDaProcura(std::size_t de, std::size_t ate) {
    if (ate - de <= POR_FOLHA) return ate - de + 2;
    const std::size_t meio = de + (ate - de) / 2;
    return 1 + tamanhoDaProcura(de, meio) + tamanhoDaProcura(meio, ate);
}

constexpr void procurar(Programa& p, const Ordenadas& chamadas, std::size_t de, std::size_t ate,
                        std::uint32_t recusar) {
    if (ate - de <= POR_FOLHA) {
        for (std::size_t i = de; i < ate; ++i)
            instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, chamadas.numeros[i], ate - i, 0);
        instrucao(p, BPF_RET | BPF_K, recusar);
        instrucao(p, BPF_RET | BPF_K, PERMITIR);
        return;
    }
    const std::size_t meio = de + (ate - de) / 2;
    instrucao(p, BPF_JMP | BPF_JGE | BPF_K, chamadas.numeros[meio], tamanhoDaProcura(de, meio), 0);
    procurar(p, chamadas, de, meio, recusar);
    procurar(p, chamadas, meio, ate, recusar);
}

// Where the low 32 bits of a call's first argument lie in seccomp_data: its
// arguments are 64 bits wide on every architecture, in its byte order.
constexpr std::uint32_t PRIMEIRO_ARGUMENTO = offsetof(seccomp_data, args[0])
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                             + 4
#endif
    ;

// A call allowed only when its first argument is valor: kill(pid, sig) and
// tgkill(pid, tid, sig) to the process alone, wait4(pid, ...) for its one
// child. (The kernel takes a pid's low 32 bits, whatever the rest of the
// register holds.)
constexpr void soCom(Programa& p, int chamada, std::uint32_t valor, std::uint32_t recusar) {
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(chamada), 0, 4);
    instrucao(p, BPF_LD | BPF_W | BPF_ABS, PRIMEIRO_ARGUMENTO);
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, valor, 0, 1);
    instrucao(p, BPF_RET | BPF_K, PERMITIR);
    instrucao(p, BPF_RET | BPF_K, recusar);
}

// socketcall, where there is one, for sending and receiving alone.
constexpr void soEnviarEReceber(Programa& p, std::uint32_t recusar) {
#ifdef SYS_socketcall
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, SYS_socketcall, 0, 5);
    instrucao(p, BPF_LD | BPF_W | BPF_ABS, PRIMEIRO_ARGUMENTO);
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, SYS_SENDMSG, 2, 0);
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, SYS_RECVMSG, 1, 0);
    instrucao(p, BPF_RET | BPF_K, recusar);
    instrucao(p, BPF_RET | BPF_K, PERMITIR);
#else
    (void)p;
    (void)recusar;
#endif
}

// The highest call number the program lets through, in the list or among
// those it looks at the arguments of.
constexpr std::uint32_t maior(const Ordenadas& chamadas, bool espera) {
    std::uint32_t maximo = chamadas.quantas > 0 ? chamadas.numeros[chamadas.quantas - 1] : 0;
    for (const int especial : {SYS_kill, SYS_tgkill,
#ifdef SYS_socketcall
                               SYS_socketcall,
#endif
                               espera ? SYS_wait4 : 0})
        maximo = std::max(maximo, static_cast<std::uint32_t>(especial));
    return maximo;
}

// No child to wait for: no process is numbered 0.
constexpr std::uint32_t SEM_FILHO = 0;

// The program for the process pid, letting chamadas through and answering
// recusar to any other call; with a filho, the process may wait for that
// child of its own (wait4), and for no other.
constexpr void gerar(Programa& p, const Ordenadas& chamadas, std::uint32_t pid, std::uint32_t recusar,
                     std::uint32_t filho = SEM_FILHO) {
    p.tamanho = 0;
    p.cabe = true;
    instrucao(p, BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, QUIMBERLOSTAN_AUDIT_ARCH, 1, 0);
    instrucao(p, BPF_RET | BPF_K, recusar);  // another architecture's calls (i386's on x86-64)
    instrucao(p, BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#ifdef __x86_64__
    instrucao(p, BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1);  // x32's calls
    instrucao(p, BPF_RET | BPF_K, recusar);
#endif
    // Past the highest number it lets through, a call is refused at once:
    // the kernel, which runs the program for each number as it loads it,
    // then walks no search for most of them.
    instrucao(p, BPF_JMP | BPF_JGT | BPF_K, maior(chamadas, filho != SEM_FILHO), 0, 1);
    instrucao(p, BPF_RET | BPF_K, recusar);
    soCom(p, SYS_tgkill, pid, recusar);
    soCom(p, SYS_kill, pid, recusar);
    if (filho != SEM_FILHO) soCom(p, SYS_wait4, filho, recusar);
    soEnviarEReceber(p, recusar);
    procurar(p, chamadas, 0, chamadas.quantas, recusar);
}

// Neither program can outgrow its buffer, nor a jump its 8 bits: made
// once as the game is compiled, each must fit.
static_assert([] {
    Programa p{};
    gerar(p, JOGO, 0, 0, 1);
    const bool jogo = p.cabe;
    gerar(p, PORTEIRO, 0, 0);
    return jogo && p.cabe;
}());

}  // namespace filtro
