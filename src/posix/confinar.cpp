// The game's confinement on Linux, once it has started:
//  - PR_SET_NO_NEW_PRIVS: nothing it could run would gain privileges.
//  - Landlock (the best ABI the kernel has): files may be read, written,
//    created, truncated and removed only beneath the working folder and the
//    folders the player's own links at the score file lead to now; every
//    other file on every file system is out of reach, and so are TCP ports
//    (ABI 4), abstract UNIX sockets and signals to processes outside the
//    game (ABI 6).
//  - seccomp: the system calls the game makes, and no other. Any other call
//    fails with ENOSYS (a C library that one day makes a new call degrades
//    rather than dying mid-match); programs, sockets, tracing, credentials
//    and signals to another process are among them.
// Each is skipped, silently, where the kernel or a container refuses it.
// The sanitizers' run-times need far more than the game (LeakSanitizer
// reads /proc/self and stops the process's threads with ptrace at exit), so
// their builds keep Landlock, widened to /proc, and go without seccomp; so
// too a coverage build, whose run-time writes its counts into the build
// tree as the game ends.
#include "sistema.h"

#ifndef __linux__
// Other POSIX systems have no confinement written for them: the game runs
// with every right its user has.
void confinar(const char*) {}
#else

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "arquitetura.h"

namespace {

// Landlock's rights, by the ABI that brought them. Those of ABI 1 come from
// the headers; the later ones (the kernel's values) may be newer than them.
constexpr std::uint64_t FS_ABI1 = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // EXECUTE .. MAKE_SYM
constexpr std::uint64_t FS_REFER = 1ULL << 13;                             // ABI 2
constexpr std::uint64_t FS_TRUNCATE = 1ULL << 14;                          // ABI 3
constexpr std::uint64_t FS_IOCTL_DEV = 1ULL << 15;                         // ABI 5
constexpr std::uint64_t NET_TCP = (1ULL << 0) | (1ULL << 1);               // ABI 4: bind, connect
constexpr std::uint64_t ESCOPO = (1ULL << 0) | (1ULL << 1);                // ABI 6: abstract UNIX sockets, signals

constexpr std::uint64_t LER = LANDLOCK_ACCESS_FS_READ_FILE, ESCREVER = LANDLOCK_ACCESS_FS_WRITE_FILE,
                        LER_PASTA = LANDLOCK_ACCESS_FS_READ_DIR, APAGAR = LANDLOCK_ACCESS_FS_REMOVE_FILE,
                        CRIAR = LANDLOCK_ACCESS_FS_MAKE_REG;

// The ruleset's attributes as the newest ABI has them; an older kernel is
// given the part it knows.
struct Conjunto {
    std::uint64_t ficheiros;
    std::uint64_t rede;
    std::uint64_t escopo;
};

int conjunto = -1;                    // the ruleset being made
std::uint64_t direitosDasPastas = 0;  // what may be done to the files beneath a folder
bool regraRecusada = false;           // a rule could not be added: the ruleset is not enforced

void permitirDebaixo(int pasta) {
    landlock_path_beneath_attr regra{};
    regra.allowed_access = direitosDasPastas;
    regra.parent_fd = pasta;
    if (syscall(SYS_landlock_add_rule, conjunto, LANDLOCK_RULE_PATH_BENEATH, &regra, 0) != 0) regraRecusada = true;
}

int suporteDaMontagem(int pasta, dev_t sistema);

// Each folder the game works in: the working folder first, then each one a
// link of the player's leads to. A folder on another file system than the
// working folder's may be unmounted and mounted again while the game runs
// (an automounter, a stick plugged in again): the folder that holds its
// mount point is allowed too, since a rule on a folder of the remounted file
// system no longer holds. (Landlock checks a path as it climbs; a mount
// point itself is skipped on the way up, the folder that holds it is not.)
void permitirPasta(int pasta) {
    static dev_t sistemaDeTrabalho = 0;
    static bool primeira = true;
    permitirDebaixo(pasta);
    struct stat estado;
    if (fstat(pasta, &estado) != 0) return;
    if (primeira) {
        primeira = false;
        sistemaDeTrabalho = estado.st_dev;
        return;
    }
    if (estado.st_dev == sistemaDeTrabalho) return;
    const int suporte = suporteDaMontagem(pasta, estado.st_dev);
    if (suporte < 0) return;
    permitirDebaixo(suporte);
    close(suporte);
}

// The folder that holds the mount point of the file system sistema, climbing
// from pasta; -1 if there is none, or if it is the root of every file or the
// folder of the devices, either of which would leave nothing confined.
int suporteDaMontagem(int pasta, dev_t sistema) {
    constexpr int SO_NOMEAR = O_PATH | O_DIRECTORY | O_CLOEXEC;
    int atual = openat(pasta, ".", SO_NOMEAR);
    for (int nivel = 0; atual >= 0 && nivel < 256; ++nivel) {
        const int acima = openat(atual, "..", SO_NOMEAR);
        struct stat antes, depois;
        const bool visto = acima >= 0 && fstat(atual, &antes) == 0 && fstat(acima, &depois) == 0;
        close(atual);
        atual = acima;
        if (!visto || (antes.st_dev == depois.st_dev && antes.st_ino == depois.st_ino)) break;  // the root
        if (depois.st_dev != sistema) {
            for (const char* largo : {"/", "/dev"}) {
                struct stat estado;
                if (stat(largo, &estado) == 0 && estado.st_dev == depois.st_dev && estado.st_ino == depois.st_ino) {
                    close(acima);
                    return -1;
                }
            }
            return acima;
        }
    }
    if (atual >= 0) close(atual);
    return -1;
}

#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA_EM)
// A run-time's own need, not the game's: the folder is opened straight by
// the kernel, past anything a test puts between the game and its C library.
void permitirDebaixo(const char* pasta, std::uint64_t direitos) {
    const int descritor = static_cast<int>(syscall(SYS_openat, AT_FDCWD, pasta, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (descritor < 0) return;
    direitosDasPastas = direitos;
    permitirDebaixo(descritor);
    close(descritor);
}
#endif

void landlock(const char* ficheiro) {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return;  // no Landlock here
    Conjunto atributos{FS_ABI1, 0, 0};
    std::size_t tamanho = sizeof atributos.ficheiros;
    if (abi >= 2) atributos.ficheiros |= FS_REFER;
    if (abi >= 3) atributos.ficheiros |= FS_TRUNCATE;
    if (abi >= 4) {
        atributos.rede = NET_TCP;
        tamanho = offsetof(Conjunto, escopo);
    }
    if (abi >= 5) atributos.ficheiros |= FS_IOCTL_DEV;
    if (abi >= 6) {
        atributos.escopo = ESCOPO;
        tamanho = sizeof atributos;
    }
    conjunto = static_cast<int>(syscall(SYS_landlock_create_ruleset, &atributos, tamanho, 0));
    if (conjunto < 0) return;
    // What a save and a listing do: open a file to read or append to it,
    // create it, cut back a torn line, remove an empty file a failed first
    // save made, and open the folder to sync its names.
    direitosDasPastas = LER | ESCREVER | CRIAR | APAGAR | LER_PASTA | (abi >= 3 ? FS_TRUNCATE : 0);
    paraCadaPastaDe(ficheiro, permitirPasta);
#ifdef QUIMBERLOSTAN_SANITIZADO
    permitirDebaixo("/proc", LER | LER_PASTA);
#endif
#ifdef QUIMBERLOSTAN_COBERTURA_EM
    permitirDebaixo(QUIMBERLOSTAN_COBERTURA_EM, LER | ESCREVER | CRIAR | LER_PASTA | (abi >= 3 ? FS_TRUNCATE : 0));
#endif
    // A folder of the game's left out would shut it out of its own file:
    // better no confinement of its files at all.
    if (!regraRecusada) (void)syscall(SYS_landlock_restrict_self, conjunto, 0);
    close(conjunto);
}

#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA_EM) || !defined(QUIMBERLOSTAN_AUDIT_ARCH)
#define SEM_SECCOMP
#endif

#ifndef SEM_SECCOMP
// Every call the game makes once confined, under each name an architecture
// gives it (the C library picks among them). What each is for:
constexpr int PERMITIDAS[] = {
    // the dialogue: standard input and output, and a wait on either when
    // someone made it non-blocking
    SYS_read,
    SYS_write,
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_ppoll
    SYS_ppoll,
#endif
#ifdef SYS_ppoll_time64
    SYS_ppoll_time64,
#endif
    // the score file: look, open, check, lock, read, append, sync, cut back
    SYS_openat,
    SYS_close,
    SYS_readlinkat,
    SYS_pread64,
    SYS_lseek,
    SYS_ftruncate,
    SYS_fdatasync,
    SYS_fsync,
    SYS_syncfs,
    SYS_fcntl,
    SYS_fstatfs,
#ifdef SYS_newfstatat
    SYS_newfstatat,
#endif
#ifdef SYS_fstat
    SYS_fstat,
#endif
#ifdef SYS_fstat64
    SYS_fstat64,
#endif
#ifdef SYS_fstatat64
    SYS_fstatat64,
#endif
#ifdef SYS_stat
    SYS_stat,
#endif
#ifdef SYS_stat64
    SYS_stat64,
#endif
#ifdef SYS_statx
    SYS_statx,
#endif
#ifdef SYS_statfs
    SYS_statfs,
#endif
#ifdef SYS_statfs64
    SYS_statfs64,
#endif
#ifdef SYS_fstatfs64
    SYS_fstatfs64,
#endif
#ifdef SYS_fcntl64
    SYS_fcntl64,
#endif
#ifdef SYS__llseek
    SYS__llseek,
#endif
#ifdef SYS_ftruncate64
    SYS_ftruncate64,
#endif
    // and remove the empty file a failed first save made
    SYS_unlinkat,
#ifdef SYS_unlink
    SYS_unlink,
#endif
    // whose is a link, and the bounded wait for another game's lock
    SYS_geteuid,
#ifdef SYS_geteuid32
    SYS_geteuid32,
#endif
    SYS_clock_gettime,
    SYS_clock_nanosleep,
    SYS_nanosleep,
// the clock that seeds the fleet, where the kernel gives no vDSO
#ifdef SYS_time
    SYS_time,
#endif
    SYS_gettimeofday,
#ifdef SYS_clock_gettime64
    SYS_clock_gettime64,
#endif
#ifdef SYS_clock_nanosleep_time64
    SYS_clock_nanosleep_time64,
#endif
    // the end, and what the kernel itself asks of a process
    SYS_exit_group,
    SYS_exit,
    SYS_rt_sigreturn,
    SYS_restart_syscall,
#ifdef SYS_sigreturn
    SYS_sigreturn,
#endif
    // abort(), on a broken stack canary or checked buffer: the C library's
    // last message, then it masks signals and raises SIGABRT at itself
    // (signals to itself only, below)
    SYS_writev,
    SYS_rt_sigprocmask,
    SYS_rt_sigaction,
    SYS_getpid,
    SYS_gettid,
};

constexpr std::uint32_t PERMITIR = SECCOMP_RET_ALLOW;
// A test build kills the game on any call not on the list, so that a call
// missing from it fails a test loudly; the game itself degrades instead.
#ifdef QUIMBERLOSTAN_SECCOMP_MATA
constexpr std::uint32_t RECUSAR = SECCOMP_RET_KILL_PROCESS;
#else
constexpr std::uint32_t RECUSAR = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
#endif

constexpr std::size_t QUANTAS = sizeof PERMITIDAS / sizeof PERMITIDAS[0];

// The calls on the list, sorted, each once (an architecture may give two
// names one number).
struct Ordenadas {
    std::uint32_t numeros[QUANTAS];
    std::size_t quantas;
};
constexpr Ordenadas ORDENADAS = [] {
    Ordenadas ordenadas{};
    for (const int chamada : PERMITIDAS) ordenadas.numeros[ordenadas.quantas++] = static_cast<std::uint32_t>(chamada);
    std::sort(ordenadas.numeros, ordenadas.numeros + ordenadas.quantas);
    ordenadas.quantas = static_cast<std::size_t>(std::unique(ordenadas.numeros, ordenadas.numeros + ordenadas.quantas) -
                                                 ordenadas.numeros);
    return ordenadas;
}();

// The filter's program: the architecture, then kill and tgkill (to the game
// alone), then a binary search over the sorted numbers, down to runs of a
// few compared one by one. A kernel loading it runs it for every call
// number, to learn which it always allows: a search takes a handful of
// comparisons for each, where a flat list took up to one per call. No path
// but kill's and tgkill's looks at a call's arguments, so the kernel can
// cache every other answer.
constexpr std::size_t POR_FOLHA = 4;
constexpr std::size_t MAXIMO = 16 + 3 * QUANTAS;  // a bound that the generator checks below

struct Programa {
    sock_filter instrucoes[MAXIMO];
    std::size_t tamanho;
    bool cabe;  // every instruction and every jump fitted
};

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

constexpr void procurar(Programa& p, std::size_t de, std::size_t ate) {
    if (ate - de <= POR_FOLHA) {
        for (std::size_t i = de; i < ate; ++i)
            instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, ORDENADAS.numeros[i], ate - i, 0);
        instrucao(p, BPF_RET | BPF_K, RECUSAR);
        instrucao(p, BPF_RET | BPF_K, PERMITIR);
        return;
    }
    const std::size_t meio = de + (ate - de) / 2;
    instrucao(p, BPF_JMP | BPF_JGE | BPF_K, ORDENADAS.numeros[meio], tamanhoDaProcura(de, meio), 0);
    procurar(p, de, meio);
    procurar(p, meio, ate);
}

// A signal, kill(pid, sig) or tgkill(pid, tid, sig), to the game alone.
constexpr void soParaSi(Programa& p, int chamada, std::uint32_t pid) {
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(chamada), 0, 4);
    instrucao(p, BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]));
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, pid, 0, 1);
    instrucao(p, BPF_RET | BPF_K, PERMITIR);
    instrucao(p, BPF_RET | BPF_K, RECUSAR);
}

constexpr void gerarFiltro(Programa& p, std::uint32_t pid) {
    p.tamanho = 0;
    p.cabe = true;
    instrucao(p, BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    instrucao(p, BPF_JMP | BPF_JEQ | BPF_K, QUIMBERLOSTAN_AUDIT_ARCH, 1, 0);
    instrucao(p, BPF_RET | BPF_K, RECUSAR);  // another architecture's calls (i386's on x86-64)
    instrucao(p, BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#ifdef __x86_64__
    instrucao(p, BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1);  // x32's calls
    instrucao(p, BPF_RET | BPF_K, RECUSAR);
#endif
    soParaSi(p, SYS_tgkill, pid);
    soParaSi(p, SYS_kill, pid);
    procurar(p, 0, ORDENADAS.quantas);
}

// The program cannot outgrow its buffer, nor a jump its 8 bits: made once
// as the game is compiled, it must fit.
static_assert([] {
    Programa p{};
    gerarFiltro(p, 0);
    return p.cabe;
}());

Programa programa;  // made at start-up, with the game's own pid

void seccomp() {
    gerarFiltro(programa, static_cast<std::uint32_t>(getpid()));
    sock_fprog filtro{static_cast<unsigned short>(programa.tamanho), programa.instrucoes};
    (void)prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filtro, 0, 0);
}
#endif

}  // namespace

void confinar(const char* ficheiro) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;  // both below need it
    landlock(ficheiro);
#ifndef SEM_SECCOMP
    seccomp();
#endif
}

#endif  // __linux__
