// The operating system as POSIX systems (Linux first) offer it.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sistema.h"

namespace {

// After a descriptor said it would block (someone made standard input or
// output non-blocking): waits until it is ready; false if it never will be.
bool esperarPronto(int descritor, short evento) {
    pollfd pedido{descritor, evento, 0};
    for (;;) {
        const int prontos = poll(&pedido, 1, -1);
        if (prontos > 0) return (pedido.revents & POLLNVAL) == 0;
        if (prontos < 0 && errno != EINTR) return false;
    }
}

bool bloquearia(int erro) { return erro == EAGAIN || erro == EWOULDBLOCK; }

// Whether the file system is one of the kernel's windows onto itself (procfs,
// sysfs and the like). Their files look regular, but reading one may wait for
// ever or consume a log, and writing one may rename a process or reboot the
// machine: a score file there is no file at all.
#ifdef __linux__
bool ehDoNucleo(const struct statfs& sistema) {
    static constexpr unsigned long TIPOS[] = {
        0x9fa0,      // proc
        0x62656572,  // sysfs
        0x64626720,  // debugfs
        0x74726163,  // tracefs
        0x73636673,  // securityfs
        0x0027e0eb,  // cgroup
        0x63677270,  // cgroup2
        0x62656570,  // configfs
        0xcafe4a11,  // bpf
        0xde5e81e4,  // efivarfs
        0x6165676c,  // pstore
        0xf97cff8c,  // selinuxfs
        0x43415d53,  // smackfs
        0x5a3c69f0,  // apparmorfs
        0x65735543,  // fusectl
        0x42494e4d,  // binfmt_misc
        0x07655821,  // resctrl
        0x6e736673,  // nsfs
        0x00001cd1,  // devpts
    };
    const auto tipo = static_cast<unsigned long>(sistema.f_type) & 0xffffffffUL;
    for (unsigned long t : TIPOS)
        if (tipo == t) return true;
    return false;
}

bool noNucleo(const char* caminho) {
    struct statfs sistema;
    return statfs(caminho, &sistema) == 0 && ehDoNucleo(sistema);
}

bool noNucleo(int descritor) {
    struct statfs sistema;
    return fstatfs(descritor, &sistema) == 0 && ehDoNucleo(sistema);
}
#else
bool noNucleo(const char*) { return false; }
bool noNucleo(int) { return false; }
#endif

// A file system on a block device (ext4, XFS on a disk) is never one of the
// kernel's: only files without one (tmpfs, overlay, btrfs, NFS, FUSE, and
// the kernel's own) cost the question to the file system, and only once
// per file system: the last one found to hold files is remembered.
dev_t sistemaDeFicheiros = 0;
bool sistemaDeFicheirosVisto = false;

bool semDispositivo(const struct stat& estado) {
    return major(estado.st_dev) == 0 && !(sistemaDeFicheirosVisto && estado.st_dev == sistemaDeFicheiros);
}

void lembrar(const struct stat& estado) {
    sistemaDeFicheiros = estado.st_dev;
    sistemaDeFicheirosVisto = true;
}

// Whether caminho names something that is not a file to keep scores in. A
// FIFO or a device must not even be opened: opening a FIFO waits for a
// writer, and opening a device may do things of its own. What is opened
// is checked again: the name may change in between.
bool existeENaoEFicheiro(const char* caminho) {
    struct stat estado;
    if (stat(caminho, &estado) != 0) return false;
    if (!S_ISREG(estado.st_mode)) return true;
    if (!semDispositivo(estado)) return false;
    if (noNucleo(caminho)) return true;
    lembrar(estado);
    return false;
}

// Opening never waits, a terminal never becomes the controlling one, and a
// symbolic link is never followed unawares.
constexpr int SEM_ESPERA = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;

// Whether a failed O_NOFOLLOW open met a symbolic link (FreeBSD says EMLINK).
bool eraLigacao(int erro) { return erro == ELOOP || erro == EMLINK; }

// How many links one name may lead through.
constexpr int MAX_LIGACOES = 8;

// The names a link leads to, taken in turns: the last one opened stays
// valid for the save's later checks.
char alvos[2][4096];
char lido[4096];  // a link's target as it reads, before it is joined to the link's folder

// Whether the link may be followed, and where to: a link that the player
// (the user the game runs as) or root made, and nobody else. The owner and
// the target are read from the link itself, opened as a link, so no swap of
// the name in between can change either. Its target, relative to the
// link's own folder, goes into destino.
bool seguir(const char* ligacao, char* destino, std::size_t capacidade) {
    struct stat estado;
    ssize_t tamanho = -1;
#ifdef O_PATH
    const int descritor = open(ligacao, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descritor < 0) return false;
    if (fstat(descritor, &estado) == 0 && S_ISLNK(estado.st_mode) &&
        (estado.st_uid == geteuid() || estado.st_uid == 0))
        tamanho = readlinkat(descritor, "", lido, sizeof lido - 1);
    close(descritor);
#else
    // Without O_PATH, the name is looked at twice: a swap between the two
    // can only lead to a link that is checked the same way in turn.
    if (lstat(ligacao, &estado) == 0 && S_ISLNK(estado.st_mode) &&
        (estado.st_uid == geteuid() || estado.st_uid == 0))
        tamanho = readlink(ligacao, lido, sizeof lido - 1);
#endif
    if (tamanho <= 0) return false;
    lido[tamanho] = '\0';
    const char* barra = std::strrchr(ligacao, '/');
    const std::size_t pasta =
        lido[0] == '/' || barra == nullptr ? 0 : static_cast<std::size_t>(barra - ligacao) + 1;
    if (pasta + static_cast<std::size_t>(tamanho) + 1 > capacidade) return false;
    std::memcpy(destino + pasta, lido, static_cast<std::size_t>(tamanho) + 1);
    std::memmove(destino, ligacao, pasta);
    return true;
}

// Opens caminho, following only the links seguir allows; creates the file
// the last of them names if it is missing and criar is given (then criado
// says so). aberto is the name opened at last. -1 when it cannot be
// opened, with errno set; a link that may not be followed is EPERM.
int abrirSemLigacoesAlheias(const char* caminho, int modos, bool criar, bool& criado, const char*& aberto) {
    criado = false;
    aberto = caminho;
    for (int passo = 0; passo <= MAX_LIGACOES; ++passo) {
        int descritor = open(aberto, modos | SEM_ESPERA);
        if (descritor < 0 && errno == ENOENT && criar) {
            // Made here, and known to be: only then does its folder need a sync.
            descritor = open(aberto, modos | SEM_ESPERA | O_CREAT | O_EXCL, 0666);
            criado = descritor >= 0;
            if (descritor < 0 && errno == EEXIST) continue;  // made meanwhile: open it as it is
        }
        if (descritor >= 0 || !eraLigacao(errno)) return descritor;
        char* proximo = alvos[passo % 2];
        if (!seguir(aberto, proximo, sizeof alvos[0])) {
            errno = EPERM;
            return -1;
        }
        aberto = proximo;
    }
    errno = ELOOP;
    return -1;
}

// Whether the descriptor is a regular file on a file system that holds
// files, with what fstat says of it; otherwise it is closed and set to -1.
bool soSeForFicheiro(int& descritor, struct stat& estado) {
    if (descritor < 0) return false;
    if (fstat(descritor, &estado) == 0 && S_ISREG(estado.st_mode)) {
        if (!semDispositivo(estado)) return true;
        if (!noNucleo(descritor)) {
            lembrar(estado);
            return true;
        }
    }
    close(descritor);
    descritor = -1;
    return false;
}

// One try at an fcntl record lock on the whole file, or at letting it go.
// These are the locks that NFS (through lockd or NFSv4's own LOCK) and SMB
// (as byte-range locks) carry to the server, so games on different
// machines sharing one folder exclude each other too; flock is kept on the
// client by many systems. Open-file-description locks are tried first: they
// belong to the opening, not to the process, so nothing else in the game
// can drop them by accident. A kernel older than 3.15 refuses them with
// EINVAL, once: from then on the classic ones are used.
#ifdef F_OFD_SETLK
bool semTrincosDeAbertura = false;
#endif

int pedirTrinco(int descritor, short tipo) {
    struct flock pedido {};
    pedido.l_type = tipo;
    pedido.l_whence = SEEK_SET;  // from the start, to the end however far it grows
#ifdef F_OFD_SETLK
    if (!semTrincosDeAbertura) {
        const int resultado = fcntl(descritor, F_OFD_SETLK, &pedido);
        if (resultado == 0 || errno != EINVAL) return resultado;
        semTrincosDeAbertura = true;
    }
#endif
    return fcntl(descritor, F_SETLK, &pedido);
}

// Ocupado here means held by another just now.
Trinco tentarTrinco(int descritor, bool exclusivo) {
    if (pedirTrinco(descritor, static_cast<short>(exclusivo ? F_WRLCK : F_RDLCK)) == 0) return Trinco::Tem;
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? Trinco::Ocupado : Trinco::SemSuporte;
}

long milissegundosDesde(const timespec& inicio) {
    timespec agora{};
    clock_gettime(CLOCK_MONOTONIC, &agora);
    return (agora.tv_sec - inicio.tv_sec) * 1000L + (agora.tv_nsec - inicio.tv_nsec) / 1000000L;
}

// Tries without blocking, then again every few milliseconds, so that a lock
// another game never lets go of costs the player a bounded wait, never a hang.
// A file system without locks gives up at once.
Trinco trancar(int descritor, bool exclusivo) {
    timespec inicio{};
    clock_gettime(CLOCK_MONOTONIC, &inicio);
    for (;;) {
        const Trinco tentativa = tentarTrinco(descritor, exclusivo);
        if (tentativa != Trinco::Ocupado) return tentativa;
        if (milissegundosDesde(inicio) >= ESPERA_PELO_TRINCO_MS) return Trinco::Ocupado;
        const timespec pausa{0, 10 * 1000000L};
        nanosleep(&pausa, nullptr);
    }
}

// Cuts the last tamanho bytes off the file, but only if they are the bytes
// given: whatever a game that could not have the lock appended must stay.
void cortarSeTerminaCom(const Anexo& anexo, const char* dados, long tamanho) {
    char fimDoFicheiro[128];
    struct stat estado;
    if (!anexo.legivel || tamanho > static_cast<long>(sizeof fimDoFicheiro) ||
        fstat(anexo.descritor, &estado) != 0 || estado.st_size < tamanho)
        return;
    const off_t inicio = estado.st_size - tamanho;
    if (pread(anexo.descritor, fimDoFicheiro, static_cast<std::size_t>(tamanho), inicio) !=
            tamanho ||
        std::memcmp(fimDoFicheiro, dados, static_cast<std::size_t>(tamanho)) != 0)
        return;
    (void)!ftruncate(anexo.descritor, inicio);  // nothing more can be done if this fails too
}

// Waits until the disk holds the file's bytes and its length.
bool sincronizar(int descritor) {
    for (;;) {
        if (fdatasync(descritor) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The folder that holds caminho gets its new name onto the disk too. Only
// as well as the folder allows: some file systems cannot sync a folder, and
// that must not fail a save whose bytes are safe. Its name is as long as a
// link's target may be.
char pasta[sizeof alvos[0]];

void sincronizarPasta(const char* caminho) {
    const char* barra = std::strrchr(caminho, '/');
    std::strcpy(pasta, ".");
    if (barra != nullptr) {
        const std::size_t tamanho = barra == caminho ? 1 : static_cast<std::size_t>(barra - caminho);
        if (tamanho >= sizeof pasta) return;
        std::memcpy(pasta, caminho, tamanho);
        pasta[tamanho] = '\0';
    }
    const int descritor = open(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descritor < 0) return;
    (void)fsync(descritor);
    close(descritor);
}

// Whether the name the save opened still leads to the file it opened.
bool aindaEOMesmo(const Anexo& anexo) {
    struct stat estado;
    return lstat(anexo.caminho, &estado) == 0 && static_cast<unsigned long long>(estado.st_dev) == anexo.dispositivo &&
           static_cast<unsigned long long>(estado.st_ino) == anexo.numero;
}

}  // namespace

// A write to a pipe whose reader has gone fails with EPIPE instead of ending
// the game, so a finished match is still saved.
void prepararProcesso() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

long lerDescritor(int descritor, char* destino, long capacidade) {
    for (;;) {
        const ssize_t lidos = read(descritor, destino, static_cast<std::size_t>(capacidade));
        if (lidos >= 0) return static_cast<long>(lidos);
        if (errno == EINTR) continue;
        if (bloquearia(errno) && esperarPronto(descritor, POLLIN)) continue;
        return -1;
    }
}

void escreverDescritor(int descritor, const char* dados, long tamanho) {
    while (tamanho > 0) {
        const ssize_t escritos = write(descritor, dados, static_cast<std::size_t>(tamanho));
        if (escritos > 0) {
            dados += escritos;
            tamanho -= escritos;
        } else if (escritos < 0 && errno == EINTR) {
            continue;
        } else if (escritos < 0 && bloquearia(errno) && esperarPronto(descritor, POLLOUT)) {
            continue;
        } else {
            return;  // the output is gone; the game goes on without it
        }
    }
}

int abrirParaLer(const char* caminho) {
    if (existeENaoEFicheiro(caminho)) return -1;
    bool criado = false;
    const char* aberto = nullptr;
    int descritor = abrirSemLigacoesAlheias(caminho, O_RDONLY, false, criado, aberto);
    struct stat estado;
    return soSeForFicheiro(descritor, estado) ? descritor : -1;
}

long lerFicheiro(int descritor, char* destino, long capacidade) {
    for (;;) {
        const ssize_t lidos = read(descritor, destino, static_cast<std::size_t>(capacidade));
        if (lidos >= 0) return static_cast<long>(lidos);
        if (errno != EINTR) return -1;
    }
}

long long saltarBuraco(int descritor, long long posicao) {
#ifdef SEEK_DATA
    const off_t dados = lseek(descritor, static_cast<off_t>(posicao), SEEK_DATA);
    if (dados >= 0) return static_cast<long long>(dados);
    if (errno == ENXIO) return -1;  // only a hole from here to the end
#else
    (void)descritor;
#endif
    return posicao;
}

Trinco trancarParaLer(int descritor) { return trancar(descritor, false); }

void largar(int descritor) { (void)pedirTrinco(descritor, F_UNLCK); }

void fecharDescritor(int descritor) { close(descritor); }

Anexo abrirParaAcrescentar(const char* caminho) {
    Anexo anexo{-1, true, Trinco::SemSuporte, false, 0, caminho, 0, 0};
    if (existeENaoEFicheiro(caminho)) return anexo;
    anexo.descritor = abrirSemLigacoesAlheias(caminho, O_RDWR | O_APPEND, true, anexo.criado, anexo.caminho);
    // A file the player may write but not read still takes the line. Only
    // an open that failed says anything in errno.
    if (anexo.descritor < 0 && errno == EACCES) {
        anexo.descritor =
            abrirSemLigacoesAlheias(caminho, O_WRONLY | O_APPEND, true, anexo.criado, anexo.caminho);
        anexo.legivel = false;
    }
    if (anexo.descritor < 0) return anexo;
    // Under the lock, no other game is between its look at the last byte
    // and its append, nor cutting back a torn line of its own; the length
    // is taken once the lock is had, with the same look that checks the type.
    anexo.trinco = trancar(anexo.descritor, true);
    struct stat estado;
    if (soSeForFicheiro(anexo.descritor, estado)) {
        anexo.tamanho = static_cast<long long>(estado.st_size);
        anexo.dispositivo = static_cast<unsigned long long>(estado.st_dev);
        anexo.numero = static_cast<unsigned long long>(estado.st_ino);
    }
    return anexo;
}

FimDoFicheiro comoTermina(const Anexo& anexo) {
    if (anexo.tamanho == 0) return FimDoFicheiro::Vazio;
    unsigned char ultimo = 0;
    if (!anexo.legivel || pread(anexo.descritor, &ultimo, 1, static_cast<off_t>(anexo.tamanho - 1)) != 1)
        return FimDoFicheiro::Desconhecido;
    return ultimo == '\n' ? FimDoFicheiro::QuebraDeLinha : FimDoFicheiro::Outro;
}

bool acrescentar(const Anexo& anexo, const char* dados, long tamanho) {
    const bool trancado = anexo.trinco == Trinco::Tem;
    // One write: with O_APPEND the kernel puts it whole at the end, so even a
    // game that could not have the lock never mixes its line into another.
    ssize_t escritos;
    do {
        escritos = write(anexo.descritor, dados, static_cast<std::size_t>(tamanho));
    } while (escritos < 0 && errno == EINTR);
    if (escritos == tamanho) {
        // Only what the disk confirms is saved. Unconfirmed, the line may
        // or may not survive a power cut: under the lock it is taken back,
        // so that the error the player sees is the whole truth.
        if (!sincronizar(anexo.descritor)) {
            if (trancado) cortarSeTerminaCom(anexo, dados, tamanho);
            return false;
        }
        // The file's name is on the disk only once its folder is synced.
        // The game that made it may still be waiting for the lock while
        // others save: so the first line into an empty file syncs the
        // folder too, before the lock lets anyone else confirm a save.
        if (anexo.criado || anexo.tamanho == 0) sincronizarPasta(anexo.caminho);
        // Another program may have put a new file in this one's place
        // (written elsewhere, then renamed over it): the line went into a
        // file that the name no longer leads to.
        return aindaEOMesmo(anexo);
    }
    // A full disk or a file-size limit took only part of the line. Without
    // the lock, another game may be checking or cutting the same end.
    if (escritos > 0 && trancado) cortarSeTerminaCom(anexo, dados, static_cast<long>(escritos));
    return false;
}

bool fecharAnexo(Anexo& anexo) {
    const bool fechado = close(anexo.descritor) == 0;
    anexo.descritor = -1;
    anexo.trinco = Trinco::SemSuporte;
    return fechado;
}

bool consolaEmUtf8() {
    static constexpr const char* VARIAVEIS[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* localizacao = nullptr;
    for (const char* variavel : VARIAVEIS) {
        localizacao = std::getenv(variavel);
        if (localizacao != nullptr && *localizacao != '\0') break;
        localizacao = nullptr;
    }
    if (localizacao == nullptr) return false;  // the C locale: ASCII
    const char* conjunto = std::strchr(localizacao, '.');
    if (conjunto == nullptr) return false;
    ++conjunto;
    const std::size_t tamanho = std::strcspn(conjunto, "@");
    return (tamanho == 5 && strncasecmp(conjunto, "utf-8", 5) == 0) ||
           (tamanho == 4 && strncasecmp(conjunto, "utf8", 4) == 0);
}

char32_t caractereDaConsola(unsigned char) { return 0; }
