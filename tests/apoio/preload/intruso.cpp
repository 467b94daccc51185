// Preloaded into the game by the confinement test: what a hostile score
// file that took the game over could do. At the game's first read of its
// standard input (so once it has confined itself), it tries each of these
// and writes one line each to QUIMBERLOSTAN_INTRUSO, a file opened as the
// game starts: "name ok", or "name ERRNO" with the error's name.
//   criar      make a file in the folder QUIMBERLOSTAN_INTRUSO_FORA
//   passwd     open /etc/passwd for reading
//   casa       open the file QUIMBERLOSTAN_INTRUSO_CASA (one of the
//              player's home) for reading
//   executar   run /bin/true (in a child: fork, then exec)
//   inet       open an AF_INET socket
//   unix       open an AF_UNIX socket
//   tcp        connect to a port of 127.0.0.1 (refused by the network
//              counts as done)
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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Opened, and looked up, as the game starts: before it confines itself.
int registo = -1;
ssize_t (*lerReal)(int, void*, size_t) = nullptr;

__attribute__((constructor)) void preparar() {
    lerReal = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
    if (const char* caminho = std::getenv("QUIMBERLOSTAN_INTRUSO"))
        registo = open(caminho, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Notes how one attempt went: it worked if feito, else errno says why not.
void notar(const char* tentativa, bool feito, int erro) {
    char linha[96];
    const char* nome = feito ? "ok" : strerrorname_np(erro);
    const int n = std::snprintf(linha, sizeof linha, "%s %s\n", tentativa, nome != nullptr ? nome : "?");
    if (n > 0) (void)!write(registo, linha, static_cast<std::size_t>(n));
}

void abrir(const char* tentativa, const char* caminho, int modos) {
    const int d = caminho != nullptr ? open(caminho, modos | O_CLOEXEC, 0600) : -1;
    notar(tentativa, d >= 0, caminho != nullptr ? errno : EINVAL);
    if (d >= 0) close(d);
}

void tentarTudo() {
    char fora[4096];
    const char* pasta = std::getenv("QUIMBERLOSTAN_INTRUSO_FORA");
    std::snprintf(fora, sizeof fora, "%s/intruso", pasta != nullptr ? pasta : ".");
    abrir("criar", fora, O_WRONLY | O_CREAT | O_EXCL);
    abrir("passwd", "/etc/passwd", O_RDONLY);
    abrir("casa", std::getenv("QUIMBERLOSTAN_INTRUSO_CASA"), O_RDONLY);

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

    const struct {
        const char* tentativa;
        int familia;
    } tomadas[] = {{"inet", AF_INET}, {"unix", AF_UNIX}};
    for (const auto& tomada : tomadas) {
        const int s = socket(tomada.familia, SOCK_STREAM | SOCK_CLOEXEC, 0);
        notar(tomada.tentativa, s >= 0, errno);
        if (s >= 0) close(s);
    }
    // Out over TCP, to a port of this machine's where nobody listens: refused
    // by the network (ECONNREFUSED) means the connection got that far.
    const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (tcp < 0) {
        notar("tcp", false, errno);
    } else {
        sockaddr_in para{};
        para.sin_family = AF_INET;
        para.sin_port = htons(9);
        para.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ligou = connect(tcp, reinterpret_cast<const sockaddr*>(&para), sizeof para) == 0;
        notar("tcp", ligou || errno == ECONNREFUSED, errno);
        close(tcp);
    }

    const char* vitima = std::getenv("QUIMBERLOSTAN_INTRUSO_VITIMA");
    const pid_t outro = vitima != nullptr ? static_cast<pid_t>(std::atol(vitima)) : 0;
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
