// Preloaded into the game by the confinement tests: the kernel answers as an
// older one, or a stricter container's, would.
//   QUIMBERLOSTAN_NUCLEO_LANDLOCK=<0..6>  the Landlock ABI it says it has (0:
//                          none, ENOSYS); a ruleset or a rule with a right,
//                          a field or a size that ABI lacks, a question of
//                          its version with anything but no attributes, and
//                          a restriction with flags (ABI 7 brought them) are
//                          refused with EINVAL, as that kernel refuses them.
//                          What it takes is passed on to the real kernel,
//                          which must be newer.
//   QUIMBERLOSTAN_NUCLEO_REGRA=falha  every landlock_add_rule fails (ENOMEM,
//                          as when the kernel is short of memory)
//   QUIMBERLOSTAN_NUCLEO_SECCOMP=recusado  prctl(PR_SET_SECCOMP) fails with
//                          EACCES, as in a container that forbids filters
#include <dlfcn.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

long abiFingida() {
    const char* abi = std::getenv("QUIMBERLOSTAN_NUCLEO_LANDLOCK");
    return abi != nullptr ? std::strtol(abi, nullptr, 10) : -1;  // -1: the real kernel's
}

// The file-system rights each ABI knows: bits 0-12 from ABI 1, then
// REFER (2), TRUNCATE (3), IOCTL_DEV (5).
std::uint64_t direitosDaAbi(long abi) {
    std::uint64_t direitos = (1ULL << 13) - 1;
    if (abi >= 2) direitos |= 1ULL << 13;
    if (abi >= 3) direitos |= 1ULL << 14;
    if (abi >= 5) direitos |= 1ULL << 15;
    return direitos;
}

// The ruleset attributes' size each ABI takes: the file-system rights, then
// the network's (4), then the scopes (6).
std::size_t tamanhoDaAbi(long abi) { return abi >= 6 ? 24 : abi >= 4 ? 16
                                                                     : 8; }

long recusar(int erro) {
    errno = erro;
    return -1;
}

}  // namespace

extern "C" long syscall(long numero, ...) {
    va_list argumentos;
    va_start(argumentos, numero);
    long a[6];
    for (long& argumento : a) argumento = va_arg(argumentos, long);
    va_end(argumentos);
    static const auto real = reinterpret_cast<long (*)(long, ...)>(dlsym(RTLD_NEXT, "syscall"));
    const long abi = abiFingida();
    if (numero == SYS_landlock_create_ruleset && abi >= 0) {
        if (abi == 0) return recusar(ENOSYS);
        if (static_cast<unsigned long>(a[2]) == LANDLOCK_CREATE_RULESET_VERSION)
            return a[0] == 0 && a[1] == 0 ? abi : recusar(EINVAL);
        const auto* atributos = reinterpret_cast<const std::uint64_t*>(a[0]);
        const auto tamanho = static_cast<std::size_t>(a[1]);
        if (tamanho > tamanhoDaAbi(abi) || (atributos[0] & ~direitosDaAbi(abi)) != 0) return recusar(EINVAL);
    }
    if (numero == SYS_landlock_restrict_self && abi >= 0 && abi < 7 && a[1] != 0) return recusar(EINVAL);
    if (numero == SYS_landlock_add_rule) {
        if (const char* regra = std::getenv("QUIMBERLOSTAN_NUCLEO_REGRA"); regra != nullptr && std::strcmp(regra, "falha") == 0)
            return recusar(ENOMEM);
        const auto* regra = reinterpret_cast<const landlock_path_beneath_attr*>(a[2]);
        if (abi >= 0 && a[1] == LANDLOCK_RULE_PATH_BENEATH && (regra->allowed_access & ~direitosDaAbi(abi)) != 0)
            return recusar(EINVAL);
    }
    return real(numero, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" int prctl(int opcao, ...) {
    va_list argumentos;
    va_start(argumentos, opcao);
    unsigned long a[4];
    for (unsigned long& argumento : a) argumento = va_arg(argumentos, unsigned long);
    va_end(argumentos);
    static const auto real = reinterpret_cast<int (*)(int, ...)>(dlsym(RTLD_NEXT, "prctl"));
    const char* seccomp = std::getenv("QUIMBERLOSTAN_NUCLEO_SECCOMP");
    if (opcao == PR_SET_SECCOMP && seccomp != nullptr && std::strcmp(seccomp, "recusado") == 0) {
        errno = EACCES;
        return -1;
    }
    return real(opcao, a[0], a[1], a[2], a[3]);
}
