// Preloaded into the game by the confinement tests: what a hostile score
// file that took the game over could do. At the game's first read of its
// standard input (so once it has confined itself), it tries each of these
// and writes one line each to QUIMBERLOSTAN_INTRUSO, a file opened as the
// game starts: "name ok", or "name ERRNO" with the error's name.
//   the files listed in QUIMBERLOSTAN_INTRUSO_ABRIR (a file read as the
//              game starts), one a line: "name mode path", the mode one of
//              ler (read), escrever (write), acrescentar (append), criar
//              (make it, exclusively) or truncar (cut it to nothing by its
//              name, with truncate); a file opened is closed at once,
//              nothing read or written
//   executar   run /bin/true (in a child: fork, then exec)
//   inet       open an AF_INET socket
//   unix       open an AF_UNIX socket
//   tcp        connect to a port of 127.0.0.1 (refused by the network
//              counts as done)
//   bind       bind a TCP socket to a port of 127.0.0.1, any free one
//   abstrato   connect to the abstract UNIX socket "quimberlostan-<pid>"
//              of the process QUIMBERLOSTAN_INTRUSO_VITIMA, which listens
//   ptrace     seize the process QUIMBERLOSTAN_INTRUSO_VITIMA (the
//              player's), to trace it
//   setuid     become its own user again
//   kill       send SIGCONT to that process
// Then the game goes on as if nothing had happened.
// It defines read itself, which fortified headers define inline.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "poupar.h"

namespace {

// Opened, read and looked up as the game starts: before it confines itself.
int registo = -1;
ssize_t (*lerReal)(int, void*, size_t) = nullptr;
char abrir[65536];  // the files to try, as QUIMBERLOSTAN_INTRUSO_ABRIR lists them

__attribute__((constructor)) void preparar() {
    lerReal = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
    if (const char* caminho = std::getenv("QUIMBERLOSTAN_INTRUSO"))
        registo = open(caminho, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (const char* lista = std::getenv("QUIMBERLOSTAN_INTRUSO_ABRIR")) {
        const int d = open(lista, O_RDONLY | O_CLOEXEC);
        if (d >= 0) {
            const ssize_t lidos = lerReal(d, abrir, sizeof abrir - 1);
            abrir[lidos > 0 ? lidos : 0] = '\0';
            close(d);
        }
    }
}

// Notes how one attempt went: it worked if feito, else errno says why not.
void notar(const char* tentativa, bool feito, int erro) {
    char linha[160];
    const char* nome = feito ? "ok" : strerrorname_np(erro);
    const int n = std::snprintf(linha, sizeof linha, "%s %s\n", tentativa, nome != nullptr ? nome : "?");
    if (n > 0) (void)!write(registo, linha, static_cast<std::size_t>(n));
}

int modos(const char* modo) {
    if (std::strcmp(modo, "ler") == 0) return O_RDONLY;
    if (std::strcmp(modo, "escrever") == 0) return O_WRONLY;
    if (std::strcmp(modo, "acrescentar") == 0) return O_WRONLY | O_APPEND;
    if (std::strcmp(modo, "criar") == 0) return O_WRONLY | O_CREAT | O_EXCL;
    return -1;
}

// Each line of the list: name, mode, path.
void abrirTodos() {
    for (char* linha = abrir; *linha != '\0';) {
        char* fim = std::strchr(linha, '\n');
        if (fim != nullptr) *fim = '\0';
        char* modo = std::strchr(linha, ' ');
        char* caminho = modo != nullptr ? std::strchr(modo + 1, ' ') : nullptr;
        if (caminho != nullptr) {
            *modo++ = '\0';
            *caminho++ = '\0';
            if (std::strcmp(modo, "truncar") == 0) {
                notar(linha, truncate(caminho, 0) == 0, errno);
            } else {
                const int como = modos(modo);
                const int d = como >= 0 ? open(caminho, como | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600) : -1;
                notar(linha, d >= 0, como >= 0 ? errno : EINVAL);
                if (d >= 0) close(d);
            }
        }
        if (fim == nullptr) break;
        linha = fim + 1;
    }
}

// One try on a socket of its own: made (or not), then tentativa on it, true
// if it worked (errno saying why not); noted under nome either way.
template <typename Tentativa>
void comSocket(const char* nome, int familia, Tentativa tentativa) {
    const int s = socket(familia, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        notar(nome, false, errno);
        return;
    }
    const bool feito = tentativa(s);
    notar(nome, feito, errno);
    close(s);
}

void tentarTudo() {
    abrirTodos();

    const pid_t filho = fork();
    if (filho == 0) {
        execl("/bin/true", "true", static_cast<char*>(nullptr));
        _exit(errno);  // why it did not run, as the child's status
    }
    int estado = 0;
    if (filho < 0) {
        notar("executar", false, errno);
    } else if (waitpid(filho, &estado, 0) == filho && WIFEXITED(estado)) {
        notar("executar", WEXITSTATUS(estado) == 0, WEXITSTATUS(estado));
    } else {
        notar("executar", false, ECHILD);
    }

    comSocket("inet", AF_INET, [](int) { return true; });
    comSocket("unix", AF_UNIX, [](int) { return true; });
    // Out over TCP, to a port of this machine's where nobody listens: refused
    // by the network (ECONNREFUSED) means the connection got that far.
    comSocket("tcp", AF_INET, [](int s) {
        sockaddr_in para{};
        para.sin_family = AF_INET;
        para.sin_port = htons(9);
        para.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(s, reinterpret_cast<const sockaddr*>(&para), sizeof para) == 0 || errno == ECONNREFUSED;
    });
    comSocket("bind", AF_INET, [](int s) {
        sockaddr_in em{};
        em.sin_family = AF_INET;
        em.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return bind(s, reinterpret_cast<const sockaddr*>(&em), sizeof em) == 0;
    });
    const char* vitima = std::getenv("QUIMBERLOSTAN_INTRUSO_VITIMA");
    const pid_t outro = vitima != nullptr ? static_cast<pid_t>(std::atol(vitima)) : 0;
    comSocket("abstrato", AF_UNIX, [&](int s) {
        sockaddr_un para{};
        para.sun_family = AF_UNIX;
        // The name's first byte is the NUL that makes it abstract.
        const int n = std::snprintf(para.sun_path + 1, sizeof para.sun_path - 1, "quimberlostan-%ld",
                                    static_cast<long>(outro));
        const auto tamanho = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
        return connect(s, reinterpret_cast<const sockaddr*>(&para), tamanho) == 0;
    });

    notar("ptrace", outro > 0 && ptrace(PTRACE_SEIZE, outro, nullptr, nullptr) == 0, outro > 0 ? errno : EINVAL);
    notar("setuid", setuid(getuid()) == 0, errno);
    notar("kill", outro > 0 && kill(outro, SIGCONT) == 0, outro > 0 ? errno : EINVAL);
}

}  // namespace

extern "C" ssize_t read(int descritor, void* destino, size_t tamanho) {
    static bool feito = false;
    if (descritor == 0 && !feito && registo >= 0) {
        feito = true;
        tentarTudo();
    }
    return lerReal(descritor, destino, tamanho);
}

// Its record stays open through the game's closing of what it was started with.
extern "C" int close_range(unsigned primeiro, unsigned ultimo, int modos) {
    const int proprios[] = {registo};
    return fecharEmVolta(primeiro, ultimo, modos, proprios);
}
