// The porteiro (porteiro.h): every act on the score file that names a
// path, and the process that does them for the confined game. One job a
// section, in the order an act needs them: the working folder, whether a
// file may hold scores, the name looked at one step at a time, the acts,
// and the process with its messages. Each section opens with its public
// functions; its helpers follow, declared at its top.
#include "porteiro.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstring>

#include "comum.h"
#include "sistema.h"

// --------------------------------------------------------- the working folder

namespace {

// The working folder, opened at start-up, for the syncs of the names in
// it; -1 if it cannot be read.
int pastaDeTrabalho = -1;

}  // namespace

void abrirPastaDeTrabalho() {
    if (pastaDeTrabalho >= 0) close(pastaDeTrabalho);
    pastaDeTrabalho = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// ------------------------------------- whether a named file may hold scores

namespace {

bool pastaPartilhada(int pasta);
bool noNucleo(int descritor);
bool noNucleo(const char* caminho);

// Step 3 of the opening: whether what vista looks at (or nome names in the
// working folder, where there is nothing to look through) may hold scores.
// pasta is the folder that holds it (AT_FDCWD: the working folder).
bool guardaPontuacoes(int vista, const struct stat& estado, int pasta, const char* nome) {
    if (!S_ISREG(estado.st_mode)) return false;
    if (estado.st_nlink > 1 && pastaPartilhada(pasta)) return false;
    return vista >= 0 ? !noNucleo(vista) : !noNucleo(nome);
}

// Whether someone other than the player (or root) may put a name in the
// folder: its owner, its group or anyone.
bool pastaPartilhada(int pasta) {
    struct stat estado;
    if ((pasta == AT_FDCWD ? stat(".", &estado) : fstat(pasta, &estado)) != 0) return true;
    const bool doJogador = estado.st_uid == geteuid() || estado.st_uid == 0;
    return (estado.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !doJogador;
}

// The kernel's windows onto itself (procfs, sysfs and the like). Their files
// look regular, but reading one may wait for ever or consume a log, and
// writing one may rename a process or reboot the machine: a score file there
// is no file at all. A file system that cannot be told is not trusted either.
#ifdef __linux__
bool doNucleo(const struct statfs& sistema) {
    // The kernel's own values where <linux/magic.h> has no name for them.
    constexpr unsigned long CONFIGFS_MAGIC = 0x62656570, APPARMORFS_MAGIC = 0x5a3c69f0,
                            FUSECTL_MAGIC = 0x65735543;
    static constexpr unsigned long TIPOS[] = {
        PROC_SUPER_MAGIC,
        SYSFS_MAGIC,
        DEBUGFS_MAGIC,
        TRACEFS_MAGIC,
        SECURITYFS_MAGIC,
        CGROUP_SUPER_MAGIC,
        CGROUP2_SUPER_MAGIC,
        CONFIGFS_MAGIC,
        BPF_FS_MAGIC,
        EFIVARFS_MAGIC,
        PSTOREFS_MAGIC,
        SELINUX_MAGIC,
        SMACK_MAGIC,
        APPARMORFS_MAGIC,
        FUSECTL_MAGIC,
        BINFMTFS_MAGIC,
        RDTGROUP_SUPER_MAGIC,
        NSFS_MAGIC,
        DEVPTS_SUPER_MAGIC,
    };
    const auto tipo = static_cast<unsigned long>(sistema.f_type) & 0xffffffffUL;
    for (unsigned long t : TIPOS)
        if (tipo == t) return true;
    return false;
}

bool noNucleo(int descritor) {
    struct statfs sistema;
    return fstatfs(descritor, &sistema) != 0 || doNucleo(sistema);
}

bool noNucleo(const char* caminho) {
    struct statfs sistema;
    return statfs(caminho, &sistema) != 0 || doNucleo(sistema);
}
#else
bool noNucleo(int) { return false; }
bool noNucleo(const char*) { return false; }
#endif

}  // namespace

// -------------------------------------------- the name, one step at a time

namespace {

// How many links one name may lead through, in all.
constexpr int MAX_LIGACOES = 8;

// What a name leads to: steps 1 and 2 of the opening.
struct Destino {
    int pasta;                     // the folder that holds it, a descriptor that only names it; AT_FDCWD: the working folder
    char nome[TAM_NOME_NA_PASTA];  // its name in that folder
    int vista;                     // a descriptor that only looks at it; -1: nothing by that name
    struct stat estado;            // what fstat says of it
    bool falta;                    // only its own name is missing: a file may be made there
};

int resolver(const char* nome, Destino& destino);

// Lets go of what resolver opened.
void largar(Destino& destino) {
    if (destino.vista >= 0) close(destino.vista);
    if (destino.pasta >= 0) close(destino.pasta);
    destino.vista = destino.pasta = -1;
}

bool mesmoFicheiro(const struct stat& um, const struct stat& outro) {
    return um.st_dev == outro.st_dev && um.st_ino == outro.st_ino;
}

#ifdef O_PATH
// It cannot read or write, opening it opens no FIFO or device, and a link
// is the link itself.
constexpr int SO_OLHAR = O_PATH | O_NOFOLLOW | O_CLOEXEC;

int seguir(int vista, const struct stat& estado, const char* depois);
void mudarDePasta(Destino& destino, int pasta);
int olhar(const Destino& destino, bool daRaiz);
int abrirRaiz();

// The components still to be looked at, and a link's target as it reads:
// 4 KiB each, kept off the stack.
char resto[TAM_CAMINHO];
char alvo[TAM_CAMINHO];

// Looks at nome one component at a time, from the working folder, never
// letting the kernel follow a link of its own accord: each link met, in
// the name or in any link's target, is followed only if it belongs to the
// player (the user the game runs as) or to root, MAX_LIGACOES in all, and
// its target is read from the link itself. 0 with destino's vista looking
// at what the name leads to; otherwise -1 with errno: ENOENT (with falta,
// if only the last component is missing), EPERM for a link that may not
// be followed, ELOOP past MAX_LIGACOES, ENOTDIR for a component that is
// no folder.
int resolver(const char* nome, Destino& destino) {
    destino.pasta = AT_FDCWD;
    destino.vista = -1;
    destino.falta = false;
    if (std::strlen(nome) >= sizeof resto) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(resto, nome);
    const char* componente = resto;
    bool daRaiz = false;  // the component is one of the root's, which is not open
    for (int ligacoes = 0;;) {
        if (*componente == '/') {  // from the root of every file
            mudarDePasta(destino, AT_FDCWD);
            daRaiz = true;
            while (*componente == '/') ++componente;
        }
        const char* fim = std::strchr(componente, '/');
        if (fim == nullptr) fim = componente + std::strlen(componente);
        const char* depois = fim;
        while (*depois == '/') ++depois;
        const bool ultimo = *depois == '\0';
        const auto tamanho = static_cast<std::size_t>(fim - componente);
        if (tamanho == 0 || tamanho >= sizeof destino.nome) {
            errno = tamanho == 0 ? EISDIR : ENAMETOOLONG;  // nothing but the root, or no name at all
            return -1;
        }
        std::memcpy(destino.nome, componente, tamanho);
        destino.nome[tamanho] = '\0';
        const int vista = olhar(destino, daRaiz);
        struct stat estado;
        if (vista < 0 || fstat(vista, &estado) != 0) {
            const int erro = errno;
            // A name that ends in a slash would make a folder, not a file.
            destino.falta = vista < 0 && erro == ENOENT && ultimo && fim == depois;
            if (vista >= 0) close(vista);
            if (destino.falta && daRaiz) mudarDePasta(destino, abrirRaiz());
            errno = erro;
            return -1;
        }
        // The folder a link's relative target, or the name found, is in.
        if (daRaiz && (S_ISLNK(estado.st_mode) || ultimo)) {
            mudarDePasta(destino, abrirRaiz());
            if (destino.pasta < 0) {
                close(vista);
                return -1;
            }
        }
        daRaiz = false;
        if (S_ISLNK(estado.st_mode)) {
            const int erro = ++ligacoes > MAX_LIGACOES ? ELOOP : seguir(vista, estado, depois);
            close(vista);
            if (erro != 0) {
                errno = erro;
                return -1;
            }
            componente = resto;  // the target, joined to the link's folder
            continue;
        }
        if (ultimo && (fim == depois || S_ISDIR(estado.st_mode))) {
            destino.vista = vista;
            destino.estado = estado;
            return 0;
        }
        if (!S_ISDIR(estado.st_mode)) {
            close(vista);
            errno = ENOTDIR;
            return -1;
        }
        mudarDePasta(destino, vista);
        componente = depois;
    }
}

// The component destino names, looked at. One of the root's is asked for
// by its whole name, "/name", rather than from a descriptor of the root:
// the kernel finds the same file either way, and an emulator that gives a
// program a root of its own for its libraries (qemu-user's prefix) is asked
// what a whole name would ask it.
int olhar(const Destino& destino, bool daRaiz) {
    if (!daRaiz) return openat(destino.pasta, destino.nome, SO_OLHAR);
    char inteiro[1 + TAM_NOME_NA_PASTA] = "/";
    std::strcpy(inteiro + 1, destino.nome);
    return open(inteiro, SO_OLHAR);
}

int abrirRaiz() { return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// A link met on the way, looked at through vista: followed if the player
// or root made it, and nobody else. Its target, read from the link itself,
// takes its place in resto, before what came after it (depois, a part of
// resto); a relative target is then looked at from the link's own folder.
// 0, or the errno that says why not.
int seguir(int vista, const struct stat& estado, const char* depois) {
    if (estado.st_uid != geteuid() && estado.st_uid != 0) return EPERM;
    const ssize_t lido = readlinkat(vista, "", alvo, sizeof alvo);
    if (lido <= 0) return lido < 0 ? errno : ENOENT;
    const auto tamanho = static_cast<std::size_t>(lido);
    const std::size_t seguinte = std::strlen(depois);
    if (tamanho + (seguinte == 0 ? 0 : 1 + seguinte) >= sizeof resto) return ENAMETOOLONG;
    if (seguinte == 0) {
        resto[tamanho] = '\0';
    } else {
        std::memmove(resto + tamanho + 1, depois, seguinte + 1);
        resto[tamanho] = '/';
    }
    std::memcpy(resto, alvo, tamanho);
    return 0;
}

void mudarDePasta(Destino& destino, int pasta) {
    if (destino.pasta >= 0) close(destino.pasta);
    destino.pasta = pasta;
}
#else
// Built without O_PATH, nothing can look at a link without following it:
// the name is looked at whole, and a link, or a folder in the name, is
// refused. vista is then AT_FDCWD: there is nothing to look through.
int resolver(const char* nome, Destino& destino) {
    destino.pasta = AT_FDCWD;
    destino.vista = -1;
    destino.falta = false;
    if (std::strchr(nome, '/') != nullptr || std::strlen(nome) >= sizeof destino.nome) {
        errno = EPERM;
        return -1;
    }
    std::strcpy(destino.nome, nome);
    if (lstat(nome, &destino.estado) != 0) {
        destino.falta = errno == ENOENT;
        return -1;
    }
    if (S_ISLNK(destino.estado.st_mode)) {
        errno = EPERM;
        return -1;
    }
    destino.vista = AT_FDCWD;
    return 0;
}
#endif

}  // namespace

// ---------------------------------------------------------------- the acts

namespace {

int abrir(const char* nome, bool paraAcrescentar, Resposta& resposta);
int sincronizarNome(const char* nome, int descritor);
int removerCriado(const char* nome, int descritor);

// The one act a request asks for: the descriptor to hand over (for an
// opening), or -1; resposta says whether it was done.
int atender(const char* nome, Pedido pedido, int dado, Resposta& resposta) {
    resposta = Resposta{};
    errno = 0;
    int descritor = -1;
    int resultado = -1;
    switch (pedido) {
        case Pedido::AbrirParaLer: resultado = descritor = abrir(nome, false, resposta); break;
        case Pedido::AbrirParaAcrescentar: resultado = descritor = abrir(nome, true, resposta); break;
        case Pedido::SincronizarNome: resultado = dado >= 0 ? sincronizarNome(nome, dado) : (errno = EBADF, -1); break;
        case Pedido::RemoverCriado: resultado = dado >= 0 ? removerCriado(nome, dado) : (errno = EBADF, -1); break;
        default: errno = EINVAL; break;
    }
    if (resultado < 0) resposta.erro = errno != 0 ? errno : EIO;
    return descritor;
}

constexpr int SEM_ESPERA = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The file the last opening made, until a removal takes it or another
// opening begins: the only file a removal may take.
struct {
    bool ha;
    dev_t dispositivo;
    ino_t numero;
} criadoAqui;

int criar(const char* nome, const Destino& destino, int modos, Resposta& resposta);
int reabrir(const Destino& destino, int modos);
int removerSeVazio(const char* nome, int descritor, bool soOCriado);

// The whole opening, steps 1 to 5 of sistema.h: looked at, checked, and
// opened through its look; for a save, a name that leads nowhere made
// there, exclusively, and one that appears meanwhile looked at again, as
// it is. -1 with errno if it cannot be opened or is refused.
int abrir(const char* nome, bool paraAcrescentar, Resposta& resposta) {
    // O_WRONLY instead, where the file may be written but not read.
    const int modos = paraAcrescentar ? O_RDWR | O_APPEND : O_RDONLY;
    resposta.legivel = true;
    criadoAqui.ha = false;
    for (int tentativa = 0; tentativa <= MAX_LIGACOES; ++tentativa) {
        Destino destino;
        const bool visto = resolver(nome, destino) == 0;
        int descritor = -1;
        if (visto && guardaPontuacoes(destino.vista, destino.estado, destino.pasta, destino.nome)) {
            descritor = reabrir(destino, modos);
            if (descritor < 0 && errno == EACCES && paraAcrescentar) {
                descritor = reabrir(destino, (modos & ~O_ACCMODE) | O_WRONLY);
                resposta.legivel = false;
            }
        } else if (visto) {
            errno = EPERM;
        } else if (destino.falta && paraAcrescentar) {
            descritor = criar(nome, destino, modos, resposta);
        }
        const int erro = errno;
        largar(destino);
        if (descritor < 0 && !visto && erro == EEXIST) continue;
        errno = erro;
        return descritor;
    }
    errno = EEXIST;  // made and gone again, time after time
    return -1;
}

// Step 5: the file made where destino found nothing, exclusively and never
// through a link; one made and then refused is removed again.
int criar(const char* nome, const Destino& destino, int modos, Resposta& resposta) {
    const int descritor = openat(destino.pasta, destino.nome, modos | SEM_ESPERA | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (descritor < 0) return -1;
    resposta.criado = true;
    struct stat estado;
    if (fstat(descritor, &estado) == 0 && guardaPontuacoes(descritor, estado, destino.pasta, destino.nome)) {
        criadoAqui = {true, estado.st_dev, estado.st_ino};
        return descritor;
    }
    (void)removerSeVazio(nome, descritor, false);
    close(descritor);
    errno = EPERM;
    return -1;
}

// Step 4: the file destino looks at, opened with modos through its look
// (/proc/self/fd), so it is the very file looked at, whatever its name has
// become since; without /proc, by its name in its folder, never through a
// link, and then it must be the same file.
int reabrir(const Destino& destino, int modos) {
    int descritor = -1;
#if defined(__linux__) && defined(O_PATH)
    char proprio[32] = "/proc/self/fd/";
    *std::to_chars(proprio + 14, proprio + sizeof proprio - 1, destino.vista).ptr = '\0';
    descritor = open(proprio, modos | SEM_ESPERA);
    if (descritor >= 0 || errno != ENOENT) return descritor;
#endif
    descritor = openat(destino.pasta, destino.nome, modos | SEM_ESPERA | O_NOFOLLOW);
    struct stat estado;
    if (descritor < 0 || (fstat(descritor, &estado) == 0 && mesmoFicheiro(estado, destino.estado))) return descritor;
    close(descritor);
    errno = ESTALE;
    return -1;
}

// The name of the file written, onto the disk: the folder that holds it
// synced (or, where that folder cannot be opened, the file's whole file
// system; a folder its file system cannot sync at all has nothing more to
// give), and the name, through the player's links, found to lead to that
// very file: another program may have put a new file in its place
// (written elsewhere, then renamed over it). 0 once both are true.
int sincronizarNome(const char* nome, int descritor) {
    struct stat escrito;
    if (fstat(descritor, &escrito) != 0) return -1;
    Destino destino;
    if (resolver(nome, destino) != 0) {
        const int erro = errno;
        largar(destino);
        errno = erro;
        return -1;
    }
    const int pasta = destino.pasta == AT_FDCWD ? pastaDeTrabalho
                                                : openat(destino.pasta, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool sincronizado;
    if (pasta < 0) {
#ifdef __linux__
        sincronizado = semInterrupcao([&] { return syncfs(descritor); });
#else
        sincronizado = false;  // no way to reach the name: not known to be saved
#endif
    } else {
        sincronizado = semInterrupcao([&] { return fsync(pasta); }) || errno == EINVAL;
    }
    const int erro = errno;
    if (pasta >= 0 && pasta != pastaDeTrabalho) close(pasta);
    const bool leva = mesmoFicheiro(destino.estado, escrito);
    largar(destino);
    if (!sincronizado || !leva) {
        errno = sincronizado ? ESTALE : erro;
        return -1;
    }
    return 0;
}

// The file the last opening made for a save that then failed, given open.
int removerCriado(const char* nome, int descritor) { return removerSeVazio(nome, descritor, true); }

// The file open at descritor, just made (or, soOCriado, the one the last
// opening made), removed if it is still empty and nome still leads to it,
// so that nothing another program put in its place goes.
int removerSeVazio(const char* nome, int descritor, bool soOCriado) {
    struct stat estado;
    if (fstat(descritor, &estado) != 0) return -1;
    const bool criado = criadoAqui.ha && criadoAqui.dispositivo == estado.st_dev && criadoAqui.numero == estado.st_ino;
    criadoAqui.ha = false;
    if (soOCriado && !criado) {
        errno = EPERM;
        return -1;
    }
    if (estado.st_size != 0) return 0;
    Destino destino;
    if (resolver(nome, destino) == 0 && mesmoFicheiro(destino.estado, estado))
        (void)unlinkat(destino.pasta, destino.nome, 0);
    largar(destino);
    return 0;
}

}  // namespace

// ---------------------------------------------- the process and its messages

namespace {

// The game's end of the socket; -1: no porteiro, and the acts are done here.
int porteiro = -1;
pid_t processo = 0;  // the porteiro's
// The one name it opens.
char nomeDoPorteiro[TAM_CAMINHO];

bool enviarMensagem(int socket, const void* dados, std::size_t tamanho, int descritor);
long receberMensagem(int socket, void* dados, std::size_t tamanho, int& descritor);
bool abre(Pedido pedido) { return pedido == Pedido::AbrirParaLer || pedido == Pedido::AbrirParaAcrescentar; }
[[noreturn]] void terminar();

// What the game was started with past its standard three is not its own:
// a descriptor left open by whatever started it would reach that file
// past any confinement. All go but the working folder.
// (Only Linux confines the game, and so only Linux starts a porteiro.)
void fecharHerdados() {
#ifdef __linux__
    constexpr unsigned PRIMEIRO = 3, ULTIMO = ~0U;
    const int pasta = pastaDeTrabalho;
    if (pasta < static_cast<int>(PRIMEIRO)) {
        (void)close_range(PRIMEIRO, ULTIMO, 0);
        return;
    }
    const auto guardada = static_cast<unsigned>(pasta);
    if (guardada > PRIMEIRO) (void)close_range(PRIMEIRO, guardada - 1, 0);
    (void)close_range(guardada + 1, ULTIMO, 0);
#endif
}

}  // namespace

bool iniciarPorteiro(const char* ficheiro) {
    if (std::strlen(ficheiro) >= sizeof nomeDoPorteiro) return false;
    fecharHerdados();
    int par[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, par) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(par[0]);
        close(par[1]);
        return false;
    }
    if (pid == 0) {
        // Its standard input becomes its end of the socket: it reads no
        // console, and a small limit on descriptors leaves room for the
        // file and its folders.
        if (dup2(par[1], 0) != 0) terminar();
        close(par[0]);
        close(par[1]);
        confinarPorteiro();
        servir(0, ficheiro);
    }
    close(par[1]);
    std::strcpy(nomeDoPorteiro, ficheiro);
    porteiro = par[0];
    processo = pid;
    // The game itself keeps no folder from now on.
    if (pastaDeTrabalho >= 0) close(pastaDeTrabalho);
    pastaDeTrabalho = -1;
    return true;
}

void terminarPorteiro() {
    if (porteiro < 0) return;
    close(porteiro);  // the porteiro sees its end close, and ends
    porteiro = -1;
    while (waitpid(processo, nullptr, 0) < 0 && errno == EINTR) {
    }
    processo = 0;
}

int processoDoPorteiro() { return static_cast<int>(processo); }

int pedir(const char* ficheiro, Pedido pedido, int descritor, Resposta& resposta) {
    int recebido = -1;
    if (porteiro < 0) {
        recebido = atender(ficheiro, pedido, descritor, resposta);
    } else if (std::strcmp(ficheiro, nomeDoPorteiro) != 0) {
        resposta = Resposta{EPERM, false, false};
    } else {
        const Pergunta pergunta{static_cast<std::uint32_t>(pedido)};
        char fim = 0;
        int nada = -1;
        // An opening is answered twice: the descriptor, then a byte once
        // the porteiro has closed its own copy, so that nothing it does
        // happens beside what the game does next.
        const bool respondido = enviarMensagem(porteiro, &pergunta, sizeof pergunta, descritor) &&
                                receberMensagem(porteiro, &resposta, sizeof resposta, recebido) ==
                                    static_cast<long>(sizeof resposta) &&
                                (!abre(pedido) || recebido < 0 || receberMensagem(porteiro, &fim, 1, nada) == 1);
        if (nada >= 0) close(nada);
        if (!respondido) resposta = Resposta{EPIPE, false, false};  // the porteiro is gone
        if (resposta.erro == 0 && abre(pedido) && recebido < 0) resposta.erro = EIO;
    }
    if (resposta.erro != 0) {
        if (recebido >= 0) close(recebido);
        errno = resposta.erro;
        return -1;
    }
    return abre(pedido) ? recebido : 0;
}

[[noreturn]] void servir(int socket, const char* ficheiro) {
    for (;;) {
        Pergunta pergunta{};
        int dado = -1;
        const long lidos = receberMensagem(socket, &pergunta, sizeof pergunta, dado);
        if (lidos <= 0) terminar();  // the game has ended
        Resposta resposta{EINVAL, false, false};
        const int aberto = lidos == static_cast<long>(sizeof pergunta)
                               ? atender(ficheiro, static_cast<Pedido>(pergunta.pedido), dado, resposta)
                               : -1;
        if (dado >= 0) close(dado);
        const bool enviado = enviarMensagem(socket, &resposta, sizeof resposta, aberto);
        if (aberto >= 0) {
            close(aberto);
            if (enviado) (void)enviarMensagem(socket, "", 1, -1);
        }
        if (!enviado) terminar();
    }
}

namespace {

// Sends one message of tamanho bytes, with a descriptor beside it if one
// is given (>= 0).
bool enviarMensagem(int socket, const void* dados, std::size_t tamanho, int descritor) {
    iovec parte{const_cast<void*>(dados), tamanho};
    msghdr mensagem{};
    mensagem.msg_iov = &parte;
    mensagem.msg_iovlen = 1;
    alignas(cmsghdr) char controlo[CMSG_SPACE(sizeof(int))] = {};
    if (descritor >= 0) {
        mensagem.msg_control = controlo;
        mensagem.msg_controllen = sizeof controlo;
        cmsghdr* cabecalho = CMSG_FIRSTHDR(&mensagem);
        cabecalho->cmsg_level = SOL_SOCKET;
        cabecalho->cmsg_type = SCM_RIGHTS;
        cabecalho->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cabecalho), &descritor, sizeof descritor);
    }
    for (;;) {
        const ssize_t enviados = sendmsg(socket, &mensagem, MSG_NOSIGNAL);
        if (enviados == static_cast<ssize_t>(tamanho)) return true;
        if (enviados >= 0 || errno != EINTR) return false;
    }
}

// Receives one message into dados and, in descritor, the descriptor sent
// beside it (-1 if none): how many bytes it had (more than tamanho, for one
// too long to keep whole), 0 once the other end has closed, -1 on an
// error. Descriptors beyond the first are closed at once.
long receberMensagem(int socket, void* dados, std::size_t tamanho, int& descritor) {
    descritor = -1;
    iovec parte{dados, tamanho};
    msghdr mensagem{};
    mensagem.msg_iov = &parte;
    mensagem.msg_iovlen = 1;
    // Room for as many as one message can carry (Linux's SCM_MAX_FD): a
    // system that cannot hand over what did not fit (qemu-user) would
    // leave those open, out of sight.
    alignas(cmsghdr) char controlo[CMSG_SPACE(253 * sizeof(int))];
    mensagem.msg_control = controlo;
    mensagem.msg_controllen = sizeof controlo;
    ssize_t lidos;
    do {
        lidos = recvmsg(socket, &mensagem, MSG_CMSG_CLOEXEC | MSG_TRUNC);
    } while (lidos < 0 && errno == EINTR);
    if (lidos < 0) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mensagem); c != nullptr; c = CMSG_NXTHDR(&mensagem, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t quantos = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < quantos; ++i) {
            int recebido;
            std::memcpy(&recebido, CMSG_DATA(c) + i * sizeof(int), sizeof recebido);
            if (descritor < 0)
                descritor = recebido;
            else
                close(recebido);
        }
    }
    return static_cast<long>(lidos);
}

#if defined(QUIMBERLOSTAN_COBERTURA_EM)
extern "C" void __gcov_dump();
#endif

// The porteiro's end: nothing of the game's (no buffers, no handlers) is
// its to run.
[[noreturn]] void terminar() {
#if defined(QUIMBERLOSTAN_COBERTURA_EM)
    __gcov_dump();  // its counts of the code it ran, which no exit writes
#endif
    _exit(0);
}

}  // namespace
