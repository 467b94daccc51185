// The seccomp filters of the game and of its porteiro, run as the kernel
// runs them, by a classic BPF interpreter here, over every call number of
// this architecture with seccomp_data in its own byte order: no kernel is
// needed, so the filters are proven under qemu-user too, on every
// architecture they are written for.
#include <gtest/gtest.h>
#include <linux/audit.h>

#include <cstring>
#include <set>

#include "posix/filtro.h"

namespace {

constexpr std::uint32_t RECUSAR = SECCOMP_RET_ERRNO | 38;  // ENOSYS, as the game answers
constexpr std::uint32_t JOGO = 4321, PORTEIRO = 4322;      // the two processes' pids

// Runs a classic BPF program over dados as the kernel runs a seccomp
// filter: what it returns. A program that does what no seccomp filter may
// (a load it cannot make, a jump out of it, no return) fails the test.
std::uint32_t correr(const filtro::Programa& programa, const seccomp_data& dados) {
    std::uint32_t a = 0, x = 0, memoria[BPF_MEMWORDS] = {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(&dados);
    for (std::size_t pc = 0; pc < programa.tamanho; ++pc) {
        const sock_filter& i = programa.instrucoes[pc];
        const std::uint32_t fonte = BPF_SRC(i.code) == BPF_X ? x : i.k;
        switch (BPF_CLASS(i.code)) {
            case BPF_LD:
            case BPF_LDX: {
                std::uint32_t valor = 0;
                switch (BPF_MODE(i.code)) {
                    case BPF_ABS:
                        // seccomp loads 32 bits, aligned, within seccomp_data
                        if (BPF_SIZE(i.code) != BPF_W || i.k % 4 != 0 || i.k + 4 > sizeof dados) {
                            ADD_FAILURE() << "a load seccomp refuses at " << pc;
                            return SECCOMP_RET_KILL_PROCESS;
                        }
                        std::memcpy(&valor, bytes + i.k, 4);
                        break;
                    case BPF_IMM: valor = i.k; break;
                    case BPF_MEM: valor = memoria[i.k % BPF_MEMWORDS]; break;
                    case BPF_LEN: valor = sizeof dados; break;
                    default: ADD_FAILURE() << "unknown load at " << pc; return SECCOMP_RET_KILL_PROCESS;
                }
                (BPF_CLASS(i.code) == BPF_LD ? a : x) = valor;
                break;
            }
            case BPF_ST: memoria[i.k % BPF_MEMWORDS] = a; break;
            case BPF_STX: memoria[i.k % BPF_MEMWORDS] = x; break;
            case BPF_ALU:
                switch (BPF_OP(i.code)) {
                    case BPF_ADD: a += fonte; break;
                    case BPF_SUB: a -= fonte; break;
                    case BPF_MUL: a *= fonte; break;
                    case BPF_DIV: a = fonte != 0 ? a / fonte : 0; break;
                    case BPF_MOD: a = fonte != 0 ? a % fonte : 0; break;
                    case BPF_OR: a |= fonte; break;
                    case BPF_AND: a &= fonte; break;
                    case BPF_XOR: a ^= fonte; break;
                    case BPF_LSH: a = fonte < 32 ? a << fonte : 0; break;
                    case BPF_RSH: a = fonte < 32 ? a >> fonte : 0; break;
                    case BPF_NEG: a = 0 - a; break;
                    default: ADD_FAILURE() << "unknown operation at " << pc; return SECCOMP_RET_KILL_PROCESS;
                }
                break;
            case BPF_JMP: {
                std::size_t salto = 0;
                switch (BPF_OP(i.code)) {
                    case BPF_JA: salto = i.k; break;
                    case BPF_JEQ: salto = a == fonte ? i.jt : i.jf; break;
                    case BPF_JGT: salto = a > fonte ? i.jt : i.jf; break;
                    case BPF_JGE: salto = a >= fonte ? i.jt : i.jf; break;
                    case BPF_JSET: salto = (a & fonte) != 0 ? i.jt : i.jf; break;
                    default: ADD_FAILURE() << "unknown jump at " << pc; return SECCOMP_RET_KILL_PROCESS;
                }
                if (pc + 1 + salto >= programa.tamanho) {
                    ADD_FAILURE() << "a jump out of the program at " << pc;
                    return SECCOMP_RET_KILL_PROCESS;
                }
                pc += salto;
                break;
            }
            case BPF_RET: return BPF_RVAL(i.code) == BPF_A ? a : i.k;
            case BPF_MISC:
                if (BPF_MISCOP(i.code) == BPF_TAX)
                    x = a;
                else
                    a = x;
                break;
        }
    }
    ADD_FAILURE() << "the program ends without an answer";
    return SECCOMP_RET_KILL_PROCESS;
}

// A call as the kernel hands it to the filter: this architecture's, with
// its first argument (64 bits, as seccomp_data has every argument).
seccomp_data chamada(std::uint32_t numero, std::uint64_t primeiro = 0,
                     std::uint32_t arquitetura = QUIMBERLOSTAN_AUDIT_ARCH) {
    seccomp_data dados{};
    dados.nr = static_cast<int>(numero);
    dados.arch = arquitetura;
    dados.args[0] = primeiro;
    return dados;
}

// The first of this architecture's call numbers: MIPS numbers its calls
// from 4000 (o32) or 5000 (n64).
#if defined(__mips__) && _MIPS_SIM == _ABIO32
constexpr std::uint32_t BASE = 4000;
#elif defined(__mips__)
constexpr std::uint32_t BASE = 5000;
#else
constexpr std::uint32_t BASE = 0;
#endif

struct Processo {
    const char* nome;
    const filtro::Ordenadas& chamadas;
    std::uint32_t pid, filho;
};
const Processo PROCESSOS[] = {{"the game", filtro::JOGO, JOGO, PORTEIRO}, {"the porteiro", filtro::PORTEIRO, PORTEIRO, 0}};

filtro::Programa gerado(const Processo& processo, std::uint32_t recusar = RECUSAR) {
    filtro::Programa programa{};
    filtro::gerar(programa, processo.chamadas, processo.pid, recusar, processo.filho);
    EXPECT_TRUE(programa.cabe);
    return programa;
}

// The calls whose first argument the filter looks at.
std::set<std::uint32_t> comArgumento() {
    std::set<std::uint32_t> especiais = {SYS_kill, SYS_tgkill, SYS_wait4};
#ifdef SYS_socketcall
    especiais.insert(SYS_socketcall);
#endif
    return especiais;
}

TEST(Filtro, DeixaPassarExatamenteASuaLista) {
    const std::set<std::uint32_t> especiais = comArgumento();
    for (const Processo& processo : PROCESSOS) {
        SCOPED_TRACE(processo.nome);
        for (const std::uint32_t recusar : {RECUSAR, static_cast<std::uint32_t>(SECCOMP_RET_KILL_PROCESS)}) {
            const filtro::Programa programa = gerado(processo, recusar);
            const std::set<std::uint32_t> lista(processo.chamadas.numeros,
                                                processo.chamadas.numeros + processo.chamadas.quantas);
            std::set<std::uint32_t> passaram;
            for (std::uint32_t numero = BASE; numero < BASE + 1024; ++numero) {
                if (especiais.count(numero) > 0) continue;
                const std::uint32_t resposta = correr(programa, chamada(numero));
                if (resposta == SECCOMP_RET_ALLOW)
                    passaram.insert(numero);
                else
                    EXPECT_EQ(resposta, recusar) << "call " << numero;
            }
            EXPECT_EQ(passaram, lista);
            // Nor any number below this architecture's first, where it has one.
            for (std::uint32_t numero = 0; numero < BASE; numero += 7)
                EXPECT_EQ(correr(programa, chamada(numero)), recusar) << "call " << numero;
        }
    }
}

TEST(Filtro, SinaisSoParaSiEEsperaSoPeloPorteiro) {
    for (const Processo& processo : PROCESSOS) {
        SCOPED_TRACE(processo.nome);
        const filtro::Programa programa = gerado(processo);
        for (const std::uint32_t sinal : {static_cast<std::uint32_t>(SYS_kill), static_cast<std::uint32_t>(SYS_tgkill)}) {
            SCOPED_TRACE(sinal == SYS_kill ? "kill" : "tgkill");
            EXPECT_EQ(correr(programa, chamada(sinal, processo.pid)), SECCOMP_RET_ALLOW);
            for (const std::uint64_t outro : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{processo.pid + 1},
                                              std::uint64_t{0xFFFFFFFFu}, ~std::uint64_t{0},
                                              // the pid in the upper half: on a big-endian machine, a
                                              // filter that loads the argument's first 32 bits sees it
                                              std::uint64_t{processo.pid} << 32})
                EXPECT_EQ(correr(programa, chamada(sinal, outro)), RECUSAR) << outro;
        }
        // wait4 for the game's own child only, and not at all for the porteiro.
        EXPECT_EQ(correr(programa, chamada(SYS_wait4, PORTEIRO)), processo.filho != 0 ? SECCOMP_RET_ALLOW : RECUSAR);
        for (const std::uint64_t outro : {std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{JOGO},
                                          std::uint64_t{PORTEIRO} << 32})
            EXPECT_EQ(correr(programa, chamada(SYS_wait4, outro)), RECUSAR) << outro;
    }
}

#ifdef SYS_socketcall
TEST(Filtro, SocketcallSoParaEnviarEReceber) {
    for (const Processo& processo : PROCESSOS) {
        SCOPED_TRACE(processo.nome);
        const filtro::Programa programa = gerado(processo);
        for (std::uint64_t qual = 0; qual < 32; ++qual) {
            const bool permitida = qual == SYS_SENDMSG || qual == SYS_RECVMSG;
            EXPECT_EQ(correr(programa, chamada(SYS_socketcall, qual)), permitida ? SECCOMP_RET_ALLOW : RECUSAR) << qual;
        }
        EXPECT_EQ(correr(programa, chamada(SYS_socketcall, std::uint64_t{SYS_SENDMSG} << 32)), RECUSAR);
    }
}
#endif

TEST(Filtro, ChamadasDeOutraArquiteturaSaoRecusadas) {
#ifdef __x86_64__
    constexpr std::uint32_t OUTRA = AUDIT_ARCH_I386;
#else
    constexpr std::uint32_t OUTRA = AUDIT_ARCH_X86_64;
#endif
    for (const Processo& processo : PROCESSOS) {
        SCOPED_TRACE(processo.nome);
        const filtro::Programa programa = gerado(processo);
        for (std::uint32_t numero = BASE; numero < BASE + 1024; ++numero) {
            EXPECT_EQ(correr(programa, chamada(numero, processo.pid, OUTRA)), RECUSAR) << numero;
#ifdef __x86_64__
            EXPECT_EQ(correr(programa, chamada(numero | 0x40000000u)), RECUSAR) << "x32's " << numero;
#endif
        }
    }
}

// What each process must never do, and what belongs to the other alone:
// the game names no path, and the porteiro neither reads nor writes the
// file's bytes nor waits for a lock.
TEST(Filtro, CadaProcessoSoFazOQueESeu) {
    const int nenhum[] = {
        SYS_execve,
        SYS_socket,
        SYS_connect,
        SYS_bind,
        SYS_ptrace,
        SYS_setuid,
        SYS_clone,
        SYS_process_vm_readv,
        SYS_process_vm_writev,
        SYS_mount,
        SYS_chdir,
        SYS_fchdir,
        SYS_getdents64,
        SYS_mkdirat,
        SYS_renameat2,
        SYS_linkat,
        SYS_symlinkat,
        SYS_fchmodat,
        SYS_memfd_create,
        SYS_pidfd_getfd,
#ifdef SYS_open
        SYS_open,
#endif
#ifdef SYS_fork
        SYS_fork,
#endif
#ifdef SYS_vfork
        SYS_vfork,
#endif
    };
    const int soDoPorteiro[] = {SYS_openat, SYS_readlinkat, SYS_unlinkat, SYS_fsync, SYS_syncfs, SYS_fstatfs,
#ifdef SYS_newfstatat
                                SYS_newfstatat,
#endif
#ifdef SYS_statx
                                SYS_statx,
#endif
                                SYS_geteuid};
    const int soDoJogo[] = {SYS_read, SYS_pread64, SYS_lseek, SYS_ftruncate, SYS_fdatasync, SYS_fcntl, SYS_nanosleep};
    const filtro::Programa jogo = gerado(PROCESSOS[0]), porteiro = gerado(PROCESSOS[1]);
    for (const int numero : nenhum) {
        EXPECT_EQ(correr(jogo, chamada(static_cast<std::uint32_t>(numero))), RECUSAR) << numero;
        EXPECT_EQ(correr(porteiro, chamada(static_cast<std::uint32_t>(numero))), RECUSAR) << numero;
    }
    for (const int numero : soDoPorteiro) {
        EXPECT_EQ(correr(jogo, chamada(static_cast<std::uint32_t>(numero))), RECUSAR) << numero;
        EXPECT_EQ(correr(porteiro, chamada(static_cast<std::uint32_t>(numero))), SECCOMP_RET_ALLOW) << numero;
    }
    for (const int numero : soDoJogo) {
        EXPECT_EQ(correr(jogo, chamada(static_cast<std::uint32_t>(numero))), SECCOMP_RET_ALLOW) << numero;
        EXPECT_EQ(correr(porteiro, chamada(static_cast<std::uint32_t>(numero))), RECUSAR) << numero;
    }
}

}  // namespace
