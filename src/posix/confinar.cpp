// The game's confinement on Linux, once it has started, and its porteiro's.
// The game first starts its porteiro (porteiro.h), the small process that
// keeps the file system and opens the score file, and no other, for it.
// Then:
//  - PR_SET_NO_NEW_PRIVS: nothing it could run would gain privileges.
//  - Landlock (the best ABI the kernel has): every right that reaches a
//    file or a folder by its name (to read, write, list, run, make, remove
//    or truncate it) is handled, and no path is allowed, so no file or
//    folder on any file system can be reached by its name; and so are TCP
//    ports (ABI 4), abstract UNIX sockets and signals to processes outside
//    the game (ABI 6), the porteiro among them. Two rights would add
//    nothing: moving a file to another folder (ABI 2) also takes rights to
//    remove and make in the folders, which are refused, and ioctl on a
//    device (ABI 5) is checked as the device is opened, which none can be.
//  - seccomp: the system calls the game makes, and no other (filtro.h);
//    none of them names a path. Any other call fails with ENOSYS (a C
//    library that one day makes a new call degrades rather than dying
//    mid-match); programs, sockets, tracing, credentials and signals to
//    another process are among them.
// The porteiro takes PR_SET_NO_NEW_PRIVS and its own seccomp list.
// Each is skipped, silently, where the kernel or a container refuses it.
// The sanitizers' run-times need far more than the game (LeakSanitizer
// reads /proc/self and stops the process's threads with ptrace at exit), so
// their builds keep Landlock, widened to /proc, and go without seccomp; so
// too a coverage build, whose run-time writes its counts into the build
// tree as the game ends.
#include "sistema.h"

#include "porteiro.h"

#ifndef __linux__
// Other POSIX systems have no confinement written for them: the game runs
// with every right its user has, and opens its own files.
void confinar(const char*) {}
void confinarPorteiro() {}
#else
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "arquitetura.h"

#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA_EM) || !defined(QUIMBERLOSTAN_AUDIT_ARCH)
#define SEM_SECCOMP
#else
#include "filtro.h"
#endif

namespace {

// Landlock's rights, by the ABI that brought them. Those of ABI 1 come from
// the headers; the later ones (the kernel's values) may be newer than them.
constexpr std::uint64_t FS_ABI1 = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // EXECUTE .. MAKE_SYM
constexpr std::uint64_t FS_TRUNCATE = 1ULL << 14;                          // ABI 3
constexpr std::uint64_t NET_TCP = (1ULL << 0) | (1ULL << 1);               // ABI 4: bind, connect
constexpr std::uint64_t ESCOPO = (1ULL << 0) | (1ULL << 1);                // ABI 6: abstract UNIX sockets, signals

// The ruleset's attributes as the newest ABI has them; an older kernel is
// given the part it knows.
struct Conjunto {
    std::uint64_t ficheiros;
    std::uint64_t rede;
    std::uint64_t escopo;
};

#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA_EM)
constexpr std::uint64_t LER = LANDLOCK_ACCESS_FS_READ_FILE, LER_PASTA = LANDLOCK_ACCESS_FS_READ_DIR;
#ifdef QUIMBERLOSTAN_COBERTURA_EM
constexpr std::uint64_t ESCREVER = LANDLOCK_ACCESS_FS_WRITE_FILE, CRIAR = LANDLOCK_ACCESS_FS_MAKE_REG;
#endif

int conjunto = -1;           // the ruleset being made
bool regraRecusada = false;  // a rule could not be added: the ruleset is not enforced

// A run-time's own need, not the game's: the folder is opened straight by
// the kernel, past anything a test puts between the game and its C library.
void permitirDebaixo(const char* pasta, std::uint64_t direitos) {
    const int descritor = static_cast<int>(syscall(SYS_openat, AT_FDCWD, pasta, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (descritor < 0) return;
    landlock_path_beneath_attr regra{};
    regra.allowed_access = direitos;
    regra.parent_fd = descritor;
    if (syscall(SYS_landlock_add_rule, conjunto, LANDLOCK_RULE_PATH_BENEATH, &regra, 0) != 0) regraRecusada = true;
    close(descritor);
}
#endif

// Every right that reaches a file by its name is handled, as far as the
// kernel's ABI knows them, and no rule allows any: nothing is reached by
// its name again.
void landlock() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return;   // no Landlock here
    Conjunto atributos{};  // what the ABI lacks stays zero, past the size it reads
    atributos.ficheiros = FS_ABI1;
    std::size_t tamanho = sizeof atributos.ficheiros;
    if (abi >= 3) atributos.ficheiros |= FS_TRUNCATE;
    if (abi >= 4) {
        atributos.rede = NET_TCP;
        tamanho = offsetof(Conjunto, escopo);
    }
    if (abi >= 6) {
        atributos.escopo = ESCOPO;
        tamanho = sizeof atributos;
    }
    const int regras = static_cast<int>(syscall(SYS_landlock_create_ruleset, &atributos, tamanho, 0));
    if (regras < 0) return;
#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA_EM)
    conjunto = regras;
#endif
#ifdef QUIMBERLOSTAN_SANITIZADO
    permitirDebaixo("/proc", LER | LER_PASTA);
#endif
#ifdef QUIMBERLOSTAN_COBERTURA_EM
    permitirDebaixo(QUIMBERLOSTAN_COBERTURA_EM, LER | ESCREVER | CRIAR | LER_PASTA | (abi >= 3 ? FS_TRUNCATE : 0));
#endif
#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA_EM)
    // A run-time shut out of what it needs would fail the build's tests:
    // better no Landlock at all there.
    if (!regraRecusada)
#endif
        (void)syscall(SYS_landlock_restrict_self, regras, 0);
    close(regras);
}

#ifndef SEM_SECCOMP
// A test build kills the process on any call not on its list, so that a
// call missing from one fails a test loudly; the game itself degrades
// instead.
#ifdef QUIMBERLOSTAN_SECCOMP_MATA
constexpr std::uint32_t RECUSAR = SECCOMP_RET_KILL_PROCESS;
#else
constexpr std::uint32_t RECUSAR = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
#endif

filtro::Programa programa;  // made as each process confines itself, with its own pid

void seccomp(const filtro::Ordenadas& chamadas, std::uint32_t filho) {
    filtro::gerar(programa, chamadas, static_cast<std::uint32_t>(getpid()), RECUSAR, filho);
    sock_fprog filtro{static_cast<unsigned short>(programa.tamanho), programa.instrucoes};
    (void)prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filtro, 0, 0);
}
#endif

}  // namespace

void confinar(const char* ficheiro) {
    // Without a porteiro the game must open its own files: it stays as it is.
    if (!iniciarPorteiro(ficheiro)) return;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;  // both below need it
    landlock();
#ifndef SEM_SECCOMP
    seccomp(filtro::JOGO, static_cast<std::uint32_t>(processoDoPorteiro()));
#endif
}

void confinarPorteiro() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
#ifndef SEM_SECCOMP
    seccomp(filtro::PORTEIRO, filtro::SEM_FILHO);
#endif
}

#endif  // __linux__
