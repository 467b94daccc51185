// The operating system as POSIX systems (Linux first) offer it.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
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

bool caminhoNoNucleo(const char* caminho) {
    struct statfs sistema;
    return statfs(caminho, &sistema) == 0 && ehDoNucleo(sistema);
}

bool descritorNoNucleo(int descritor) {
    struct statfs sistema;
    return fstatfs(descritor, &sistema) == 0 && ehDoNucleo(sistema);
}
#else
bool caminhoNoNucleo(const char*) { return false; }
bool descritorNoNucleo(int) { return false; }
#endif

// A regular file on a file system that holds files.
bool ehFicheiroVerdadeiro(int descritor) {
    struct stat estado;
    return fstat(descritor, &estado) == 0 && S_ISREG(estado.st_mode) && !descritorNoNucleo(descritor);
}

// Whether caminho names something that is not a file to keep scores in. A
// FIFO or a device must not even be opened: opening a FIFO waits for a
// writer, and opening a device may do things of its own.
bool existeENaoEFicheiro(const char* caminho) {
    struct stat estado;
    return stat(caminho, &estado) == 0 && (!S_ISREG(estado.st_mode) || caminhoNoNucleo(caminho));
}

// Opening never waits, and a terminal never becomes the controlling one.
constexpr int SEM_ESPERA = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The descriptor, if it is a real file; otherwise it is closed and -1 comes back.
int soSeForFicheiro(int descritor) {
    if (descritor >= 0 && !ehFicheiroVerdadeiro(descritor)) {
        close(descritor);
        return -1;
    }
    return descritor;
}

// One try at an fcntl record lock on the whole file. These are the locks
// that NFS (through lockd or NFSv4's own LOCK) and SMB (as byte-range locks)
// carry to the server, so games on different machines sharing one folder
// exclude each other too; flock is kept on the client by many systems.
// Open-file-description locks are tried first: they belong to the opening,
// not to the process, so nothing else in the game can drop them by accident.
enum class Tentativa { Tem, Ocupado, SemSuporte };

Tentativa tentarTrinco(int descritor, bool exclusivo) {
    struct flock pedido {};
    pedido.l_type = static_cast<short>(exclusivo ? F_WRLCK : F_RDLCK);
    pedido.l_whence = SEEK_SET;  // from the start, to the end however far it grows
    int resultado = -1;
#ifdef F_OFD_SETLK
    resultado = fcntl(descritor, F_OFD_SETLK, &pedido);
    if (resultado != 0 && errno == EINVAL) resultado = fcntl(descritor, F_SETLK, &pedido);
#else
    resultado = fcntl(descritor, F_SETLK, &pedido);
#endif
    if (resultado == 0) return Tentativa::Tem;
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? Tentativa::Ocupado
                                                                : Tentativa::SemSuporte;
}

long milissegundosDesde(const timespec& inicio) {
    timespec agora{};
    clock_gettime(CLOCK_MONOTONIC, &agora);
    return (agora.tv_sec - inicio.tv_sec) * 1000L + (agora.tv_nsec - inicio.tv_nsec) / 1000000L;
}

// Tries without blocking, then again every few milliseconds, so that a lock
// another game never lets go of costs the player a bounded wait, never a hang.
// A file system without locks gives up at once.
bool trancar(int descritor, bool exclusivo) {
    timespec inicio{};
    clock_gettime(CLOCK_MONOTONIC, &inicio);
    for (;;) {
        const Tentativa tentativa = tentarTrinco(descritor, exclusivo);
        if (tentativa != Tentativa::Ocupado) return tentativa == Tentativa::Tem;
        if (milissegundosDesde(inicio) >= ESPERA_PELO_TRINCO_MS) return false;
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
// that must not fail a save whose bytes are safe.
void sincronizarPasta(const char* caminho) {
    const char* barra = std::strrchr(caminho, '/');
    char pasta[256] = ".";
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
    // Checked again on what was opened: the name may have changed in between.
    return soSeForFicheiro(open(caminho, O_RDONLY | SEM_ESPERA));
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

bool trancarParaLer(int descritor) { return trancar(descritor, false); }

void fecharDescritor(int descritor) { close(descritor); }

Anexo abrirParaAcrescentar(const char* caminho) {
    Anexo anexo{-1, true, false, false, caminho};
    if (existeENaoEFicheiro(caminho)) return anexo;
    const int modos = O_APPEND | SEM_ESPERA;
    anexo.descritor = open(caminho, O_RDWR | modos);
    // A file the player may write but not read still takes the line.
    if (anexo.descritor < 0 && errno == EACCES) {
        anexo.descritor = open(caminho, O_WRONLY | modos);
        anexo.legivel = false;
    }
    // Made here, and known to be: only then does its folder need a sync.
    // A name that appears in between is simply opened as it is.
    if (anexo.descritor < 0 && errno == ENOENT) {
        anexo.descritor = open(caminho, O_RDWR | O_CREAT | O_EXCL | modos, 0666);
        anexo.criado = anexo.descritor >= 0;
        if (anexo.descritor < 0 && errno == EEXIST) {
            anexo.descritor = open(caminho, O_RDWR | O_CREAT | modos, 0666);
            anexo.criado = anexo.descritor >= 0;  // a link to nowhere made its target
        }
    }
    anexo.descritor = soSeForFicheiro(anexo.descritor);
    return anexo;
}

void trancarParaAcrescentar(Anexo& anexo) { anexo.trancado = trancar(anexo.descritor, true); }

FimDoFicheiro comoTermina(const Anexo& anexo) {
    struct stat estado;
    if (fstat(anexo.descritor, &estado) != 0) return FimDoFicheiro::Desconhecido;
    if (estado.st_size == 0) return FimDoFicheiro::Vazio;
    unsigned char ultimo = 0;
    if (!anexo.legivel || pread(anexo.descritor, &ultimo, 1, estado.st_size - 1) != 1)
        return FimDoFicheiro::Desconhecido;
    return ultimo == '\n' ? FimDoFicheiro::QuebraDeLinha : FimDoFicheiro::Outro;
}

bool acrescentar(const Anexo& anexo, const char* dados, long tamanho) {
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
        if (sincronizar(anexo.descritor)) {
            if (anexo.criado) sincronizarPasta(anexo.caminho);
            return true;
        }
        if (anexo.trancado) cortarSeTerminaCom(anexo, dados, tamanho);
        return false;
    }
    // A full disk or a file-size limit took only part of the line. Without
    // the lock, another game may be checking or cutting the same end.
    if (escritos > 0 && anexo.trancado) cortarSeTerminaCom(anexo, dados, static_cast<long>(escritos));
    return false;
}

bool fecharAnexo(Anexo& anexo) {
    const bool fechado = close(anexo.descritor) == 0;
    anexo.descritor = -1;
    anexo.trancado = false;
    return fechado;
}

// As ls does, the locale's character set says what the terminal shows: the
// first of LC_ALL, LC_CTYPE and LANG that is set names it, and only UTF-8
// shows names beyond ASCII (on any other, valid UTF-8 carries bytes that an
// 8-bit terminal obeys: U+00DB is C3 9B, and 9B is CSI). Only the
// environment is read: setlocale would allocate and load files.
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
