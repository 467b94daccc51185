// The operating system as POSIX systems (Linux first) offer it. One job a
// section, in the order sistema.h gives them: start-up and the locale, the
// console's descriptors, whether a named file may hold scores, the locks,
// the look-and-open sequence, and the durable append. Each section opens
// with its public functions; its helpers follow, declared at its top.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "sistema.h"

// ------------------------------------------------ what the sections share

namespace {

// The working folder, opened at start-up; -1 if it cannot be read.
int pastaDeTrabalho = -1;

// Opening never waits, a terminal never becomes the controlling one, and
// the descriptor is not handed to any program.
constexpr int SEM_ESPERA = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A folder, opened to name it (to a sync, or to the confinement), not to read it.
#ifdef O_PATH
constexpr int SO_NOMEAR_PASTA = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int SO_NOMEAR_PASTA = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The folder part of caminho ("." for a bare name), in a buffer the next
// call reuses: 4 KiB, kept off the stack.
const char* pastaDe(const char* caminho) {
    static char nomeDaPasta[TAM_CAMINHO];
    const char* barra = std::strrchr(caminho, '/');
    if (barra == nullptr) return ".";
    const std::size_t tamanho = barra == caminho ? 1 : static_cast<std::size_t>(barra - caminho);
    std::memcpy(nomeDaPasta, caminho, tamanho);  // shorter than caminho, which fits
    nomeDaPasta[tamanho] = '\0';
    return nomeDaPasta;
}

int abrirPastaDe(const char* caminho, int modos) { return open(pastaDe(caminho), modos); }

}  // namespace

// ---------------------------------------------------- start-up and locale

// A write to a pipe whose reader has gone fails with EPIPE instead of ending
// the game, so a finished match is still saved.
void prepararProcesso() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    abrirPastaDeTrabalho();
}

void abrirPastaDeTrabalho() {
    if (pastaDeTrabalho >= 0) close(pastaDeTrabalho);
    pastaDeTrabalho = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// ------------------------------------------------- the console's descriptors

namespace {
bool bloquearia(int erro);
bool esperarPronto(int descritor, short evento);
}  // namespace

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

namespace {

// Someone made standard input or output non-blocking.
bool bloquearia(int erro) { return erro == EAGAIN || erro == EWOULDBLOCK; }

// Waits until the descriptor is ready; false if it never will be.
bool esperarPronto(int descritor, short evento) {
    pollfd pedido{descritor, evento, 0};
    for (;;) {
        const int prontos = poll(&pedido, 1, -1);
        if (prontos > 0) return (pedido.revents & POLLNVAL) == 0;
        if (prontos < 0 && errno != EINTR) return false;
    }
}

}  // namespace

// ------------------------------------- whether a named file may hold scores

namespace {

bool pastaPartilhada(const char* caminho);
bool noNucleo(int descritor);
bool noNucleo(const char* caminho);

// Step 3 of the opening: whether what vista looks at (or caminho names,
// with no vista) may hold scores.
bool guardaPontuacoes(int vista, const struct stat& estado, const char* caminho) {
    if (!S_ISREG(estado.st_mode)) return false;
    if (estado.st_nlink > 1 && pastaPartilhada(caminho)) return false;
    return vista >= 0 ? !noNucleo(vista) : !noNucleo(caminho);
}

// Whether someone other than the player (or root) may put a name in the
// folder of caminho: its owner, its group or anyone.
bool pastaPartilhada(const char* caminho) {
    struct stat estado;
    if (stat(pastaDe(caminho), &estado) != 0) return true;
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

// --------------------------------------------------------------- the locks

namespace {
Trinco trancar(int descritor, bool exclusivo);
int pedirTrinco(int descritor, int comando, struct flock& pedido);
struct flock regiao(short tipo, off_t inicio, off_t tamanho);
}  // namespace

Trinco trancarParaLer(int descritor) { return trancar(descritor, false); }

void largar(int descritor) {
    struct flock tudo = regiao(F_UNLCK, 0, 0);
    (void)pedirTrinco(descritor, F_SETLK, tudo);
}

namespace {

Trinco tentarTrinco(int descritor, bool exclusivo);
long long tamanhoAgora(int descritor);
long milissegundosDesde(const timespec& inicio);

// Two fcntl locks on the file. The file's own covers its bytes, from the
// start up to the turnstile: shared for each read of a listing, exclusive
// for a save. The turnstile is one byte past any end a file can reach, which
// no read or write ever touches: a save takes it first, exclusively, and
// keeps it until it closes the file, so that while it waits for the file's
// own lock no listing takes another, and it waits only for the reads under
// way. A listing never takes the turnstile; it only asks whether a save has
// it, and if so waits behind that save. Older games lock the whole file,
// from the start to however far it grows, and so the turnstile with it:
// they and these exclude each other as before.
constexpr off_t CATRACA = std::numeric_limits<off_t>::max() - 1;

// Tries without blocking, then again every 10 ms, for as long as whoever
// has the lock is getting on with it: each change of the file's length (a
// line another game appended, or cut back) starts the count again. A lock
// held for ESPERA_PELO_TRINCO_MS with the file unchanged is a game that
// stalled (stopped, or on a network file system that no longer answers),
// and the wait ends there, never a hang. A file system without locks
// gives up at once.
Trinco trancar(int descritor, bool exclusivo) {
    long long tamanho = -1;  // the length when the count began
    timespec desde{};        // when it began
    for (bool primeira = true;; primeira = false) {
        const Trinco tentativa = tentarTrinco(descritor, exclusivo);
        if (tentativa != Trinco::Ocupado) return tentativa;
        const long long agora = tamanhoAgora(descritor);
        if (primeira || agora != tamanho) {
            tamanho = agora;
            clock_gettime(CLOCK_MONOTONIC, &desde);
        } else if (milissegundosDesde(desde) >= ESPERA_PELO_TRINCO_MS) {
            return Trinco::Ocupado;
        }
        const timespec pausa{0, 10 * 1000000L};
        nanosleep(&pausa, nullptr);
    }
}

// What a lock call that failed says: Ocupado, held by another just now (or
// interrupted), or SemSuporte, a file system without locks.
Trinco porQueFalhou() {
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? Trinco::Ocupado : Trinco::SemSuporte;
}

// One try: the turnstile, then the file's own lock.
Trinco tentarTrinco(int descritor, bool exclusivo) {
    const short tipo = exclusivo ? F_WRLCK : F_RDLCK;
    struct flock catraca = regiao(tipo, CATRACA, 1);
    // A save takes it (again, which changes nothing, on every try after the
    // first); a listing asks whether it could, and stands back if not.
    if (pedirTrinco(descritor, exclusivo ? F_SETLK : F_GETLK, catraca) != 0) return porQueFalhou();
    if (!exclusivo && catraca.l_type != F_UNLCK) return Trinco::Ocupado;
    struct flock ficheiro = regiao(tipo, 0, CATRACA);
    return pedirTrinco(descritor, F_SETLK, ficheiro) == 0 ? Trinco::Tem : porQueFalhou();
}

// A lock of that kind on tamanho bytes from inicio (0: to the end, however
// far the file grows).
struct flock regiao(short tipo, off_t inicio, off_t tamanho) {
    struct flock pedido {};
    pedido.l_type = tipo;
    pedido.l_whence = SEEK_SET;
    pedido.l_start = inicio;
    pedido.l_len = tamanho;
    return pedido;
}

// One fcntl record lock call (F_SETLK or F_GETLK). These are the locks
// that NFS (through lockd or NFSv4's own LOCK and LOCKT) and SMB (as
// byte-range locks) carry to the server, so games on different machines
// sharing one folder exclude each other too; flock is kept on the client
// by many systems. Open-file-description locks are tried first: they belong
// to the opening, not to the process, so nothing else in the game can drop
// them by accident. A kernel older than 3.15 refuses them with EINVAL,
// once: from then on the classic ones are used.
#ifdef F_OFD_SETLK
bool semTrincosDeAbertura = false;
#endif

int pedirTrinco(int descritor, int comando, struct flock& pedido) {
#ifdef F_OFD_SETLK
    if (!semTrincosDeAbertura) {
        const int resultado = fcntl(descritor, comando == F_GETLK ? F_OFD_GETLK : F_OFD_SETLK, &pedido);
        if (resultado == 0 || errno != EINVAL) return resultado;
        semTrincosDeAbertura = true;
    }
#endif
    return fcntl(descritor, comando, &pedido);
}

// The file's length now, from the descriptor alone; -1 if it cannot be
// told. Where a listing reads from is kept.
long long tamanhoAgora(int descritor) {
    const off_t aqui = lseek(descritor, 0, SEEK_CUR);
    if (aqui < 0) return -1;
    const off_t fim = lseek(descritor, 0, SEEK_END);
    (void)lseek(descritor, aqui, SEEK_SET);
    return static_cast<long long>(fim);
}

long milissegundosDesde(const timespec& inicio) {
    timespec agora{};
    clock_gettime(CLOCK_MONOTONIC, &agora);
    return (agora.tv_sec - inicio.tv_sec) * 1000L + (agora.tv_nsec - inicio.tv_nsec) / 1000000L;
}

}  // namespace

// ------------------------------------------------ the look-and-open sequence

namespace {

// What an opening is for: a listing reads the file as it is; a save opens
// it to append, creates it if missing, and asks for its exclusive lock.
enum class Para { Ler,
                  Acrescentar };

int abrir(const char* nome, Para para, FicheiroAberto& aberto);
int abrirVista(const char* nome, char (&caminho)[TAM_CAMINHO], struct stat& estado, bool& porLigacao,
               void (*aCadaLigacao)(int pasta) = nullptr);
void fecharCriado(int descritor, const char* nome, const char* caminho);

}  // namespace

int abrirParaLer(const char* caminho) {
    static FicheiroAberto listado;  // what the opening notes, which a listing never asks after
    listado.nome = caminho;
    return abrir(caminho, Para::Ler, listado);
}

void abrirParaAcrescentar(const char* caminho, FicheiroAberto& aberto) {
    aberto.legivel = true;
    aberto.trinco = Trinco::SemSuporte;
    aberto.criado = false;
    aberto.tamanho = 0;
    aberto.dispositivo = aberto.numero = 0;
    aberto.nome = caminho;
    aberto.descritor = abrir(caminho, Para::Acrescentar, aberto);
}

void paraCadaPastaDe(const char* ficheiro, void (*cada)(int pasta)) {
    // A working folder the player may not read is still where the game works.
    const int aqui = pastaDeTrabalho >= 0 ? pastaDeTrabalho : open(".", SO_NOMEAR_PASTA);
    if (aqui >= 0) cada(aqui);
    if (aqui >= 0 && aqui != pastaDeTrabalho) close(aqui);
    static char caminho[TAM_CAMINHO];  // static: no frame of 4 KiB
    struct stat estado;
    bool porLigacao = false;
    const int vista = abrirVista(ficheiro, caminho, estado, porLigacao, cada);
    if (vista >= 0) close(vista);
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

void fecharDescritor(int descritor) { close(descritor); }

namespace {

int reabrir(int vista, const char* caminho, int modos);
#ifdef O_PATH
bool seguir(int vista, const struct stat& estado, char (&caminho)[TAM_CAMINHO]);
#endif

// How many links one name may lead through.
constexpr int MAX_LIGACOES = 8;

// The whole opening, steps 1 to 5 of sistema.h. In aberto: the name found,
// whether through a link, whether made here, and which file it is, with its
// length once locked. -1 if it cannot be opened or is refused.
int abrir(const char* nome, Para para, FicheiroAberto& aberto) {
    // O_WRONLY instead, where the file may be written but not read.
    const int modos = para == Para::Ler ? O_RDONLY : O_RDWR | O_APPEND;
    struct stat estado;
    int descritor = -1;
    for (int tentativa = 0; descritor < 0; ++tentativa) {
        if (tentativa > MAX_LIGACOES) {
            errno = EEXIST;  // made and gone again, time after time
            return -1;
        }
        const int vista = abrirVista(nome, aberto.caminho, estado, aberto.porLigacao);
        if (vista == -1) {
            if (errno != ENOENT || para == Para::Ler) return -1;
            // Made here, exclusively: a name that appears meanwhile is
            // looked at again, as it is.
            descritor = open(aberto.caminho, modos | SEM_ESPERA | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
            if (descritor < 0 && errno == EEXIST) continue;
            if (descritor < 0) return -1;
            aberto.criado = true;
            if (fstat(descritor, &estado) == 0 && guardaPontuacoes(descritor, estado, aberto.caminho)) break;
            fecharCriado(descritor, nome, aberto.caminho);
            return -1;
        }
        if (guardaPontuacoes(vista, estado, aberto.caminho)) {
            descritor = reabrir(vista, aberto.caminho, modos);
            if (descritor < 0 && errno == EACCES && para == Para::Acrescentar) {
                descritor = reabrir(vista, aberto.caminho, (modos & ~O_ACCMODE) | O_WRONLY);
                aberto.legivel = false;
            }
        }
        if (vista >= 0) close(vista);
        if (descritor < 0) return -1;
    }
    // Under the lock, no other game is between its look at the last byte
    // and its append, nor cutting back a torn line of its own; the length
    // is taken once the lock is had.
    if (para == Para::Acrescentar) aberto.trinco = trancar(descritor, true);
    const auto dispositivo = static_cast<unsigned long long>(estado.st_dev);
    const auto numero = static_cast<unsigned long long>(estado.st_ino);
    if (fstat(descritor, &estado) != 0 || static_cast<unsigned long long>(estado.st_dev) != dispositivo ||
        static_cast<unsigned long long>(estado.st_ino) != numero) {
        if (aberto.criado)
            fecharCriado(descritor, nome, aberto.caminho);
        else
            close(descritor);
        return -1;
    }
    aberto.dispositivo = dispositivo;
    aberto.numero = numero;
    aberto.tamanho = static_cast<long long>(estado.st_size);
    return descritor;
}

// Steps 1 and 2: a descriptor that only looks at what nome leads to, with
// what fstat says of it, and in caminho the name it was found by. -1 with
// errno otherwise: ENOENT with caminho the missing name, EPERM for a link
// that may not be followed, ELOOP past MAX_LIGACOES. Each link's target's
// folder is handed to aCadaLigacao, if given.
int abrirVista(const char* nome, char (&caminho)[TAM_CAMINHO], struct stat& estado, bool& porLigacao,
               void (*aCadaLigacao)(int pasta)) {
    porLigacao = false;
    if (std::strlen(nome) >= sizeof caminho) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(caminho, nome);
#ifdef O_PATH
    // It cannot read or write, opening it opens no FIFO or device, and a
    // link is the link itself.
    constexpr int SO_OLHAR = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    for (int passo = 0; passo <= MAX_LIGACOES; ++passo) {
        const int vista = open(caminho, SO_OLHAR);
        if (vista < 0) return -1;
        if (fstat(vista, &estado) != 0) {
            close(vista);
            return -1;
        }
        if (!S_ISLNK(estado.st_mode)) return vista;
        const bool segue = seguir(vista, estado, caminho);
        close(vista);
        if (!segue) {
            errno = EPERM;
            return -1;
        }
        porLigacao = true;
        if (aCadaLigacao != nullptr) {
            const int destino = abrirPastaDe(caminho, SO_NOMEAR_PASTA);
            if (destino >= 0) {
                aCadaLigacao(destino);
                close(destino);
            }
        }
    }
    errno = ELOOP;
    return -1;
#else
    (void)aCadaLigacao;  // no link is followed
    if (lstat(caminho, &estado) != 0) return -1;
    if (S_ISLNK(estado.st_mode)) {
        errno = EPERM;
        return -1;
    }
    return AT_FDCWD;  // nothing to look through: the opening goes by name
#endif
}

#ifdef O_PATH
// A link is followed if the player or root made it, and nobody else. Its
// owner and target come from the link itself, through vista: caminho is
// replaced by the target, joined to the link's folder.
bool seguir(int vista, const struct stat& estado, char (&caminho)[TAM_CAMINHO]) {
    if (estado.st_uid != geteuid() && estado.st_uid != 0) return false;
    static char alvo[TAM_CAMINHO];  // the target as it reads, before it is joined
    const ssize_t tamanho = readlinkat(vista, "", alvo, sizeof alvo - 1);
    if (tamanho <= 0) return false;
    alvo[tamanho] = '\0';
    const char* barra = std::strrchr(caminho, '/');
    const std::size_t prefixo =
        alvo[0] == '/' || barra == nullptr ? 0 : static_cast<std::size_t>(barra - caminho) + 1;
    if (prefixo + static_cast<std::size_t>(tamanho) + 1 > sizeof caminho) return false;
    std::memcpy(caminho + prefixo, alvo, static_cast<std::size_t>(tamanho) + 1);
    return true;
}
#endif

// Step 4: the file vista looks at, opened with modos.
int reabrir(int vista, const char* caminho, int modos) {
#if defined(__linux__) && defined(O_PATH)
    char proprio[32] = "/proc/self/fd/";
    *std::to_chars(proprio + 14, proprio + sizeof proprio - 1, vista).ptr = '\0';
    const int descritor = open(proprio, modos | SEM_ESPERA);
    if (descritor >= 0 || errno != ENOENT) return descritor;
#else
    (void)vista;
#endif
    return open(caminho, modos | SEM_ESPERA | O_NOFOLLOW);  // no /proc: by name, checked after
}

}  // namespace

// ----------------------------------------------------- the durable append

namespace {
bool levaA(const char* nome, unsigned long long dispositivo, unsigned long long numero);
bool sincronizarNome(const FicheiroAberto& aberto);
void cortarSeTerminaCom(const FicheiroAberto& aberto, const char* dados, long tamanho);

template <typename Sincronizar>
bool semInterrupcao(Sincronizar sincronizar) {  // whether the sync succeeded, tried again if interrupted
    for (;;) {
        if (sincronizar() == 0) return true;
        if (errno != EINTR) return false;
    }
}
}  // namespace

FimDoFicheiro comoTermina(const FicheiroAberto& aberto) {
    if (aberto.tamanho == 0) return FimDoFicheiro::Vazio;
    unsigned char ultimo = 0;
    if (!aberto.legivel || pread(aberto.descritor, &ultimo, 1, static_cast<off_t>(aberto.tamanho - 1)) != 1)
        return FimDoFicheiro::Desconhecido;
    return ultimo == '\n' ? FimDoFicheiro::QuebraDeLinha : FimDoFicheiro::Outro;
}

bool acrescentar(const FicheiroAberto& aberto, const char* dados, long tamanho) {
    // One write: with O_APPEND the kernel puts it whole at the end, so even a
    // game that could not have the lock never mixes its line into another.
    ssize_t escritos;
    do {
        escritos = write(aberto.descritor, dados, static_cast<std::size_t>(tamanho));
    } while (escritos < 0 && errno == EINTR);
    // Only what the disk confirms is saved, under the name the player uses:
    // another program may have put a new file in this one's place (written
    // elsewhere, then renamed over it).
    if (escritos == tamanho && semInterrupcao([&] { return fdatasync(aberto.descritor); }) &&
        sincronizarNome(aberto) && levaA(aberto.nome, aberto.dispositivo, aberto.numero))
        return true;
    // Unconfirmed, the line may or may not survive a power cut: under the
    // lock it is taken back, so that the error the player sees is the whole
    // truth. Without the lock, another game may be checking or cutting the
    // same end.
    if (escritos > 0 && aberto.trinco == Trinco::Tem) cortarSeTerminaCom(aberto, dados, static_cast<long>(escritos));
    return false;
}

void fecharParaAcrescentar(FicheiroAberto& aberto, bool gravado) {
    // Another game that holds the lock of a file this one made is about to
    // write in it.
    if (!gravado && aberto.criado && aberto.trinco != Trinco::Ocupado)
        fecharCriado(aberto.descritor, aberto.nome, aberto.caminho);
    else
        close(aberto.descritor);
    aberto.descritor = -1;
    aberto.trinco = Trinco::SemSuporte;
}

namespace {

// The name onto the disk: the folder that holds it, or, where that folder
// cannot be opened, the file's whole file system. A folder whose file system
// cannot sync one at all (EINVAL) has nothing more to give.
bool sincronizarNome(const FicheiroAberto& aberto) {
    const int pasta = aberto.porLigacao ? abrirPastaDe(aberto.caminho, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                        : pastaDeTrabalho;
    bool sincronizado;
    if (pasta < 0) {
#ifdef __linux__
        sincronizado = semInterrupcao([&] { return syncfs(aberto.descritor); });
#else
        sincronizado = false;  // no way to reach the name: not known to be saved
#endif
    } else {
        sincronizado = semInterrupcao([&] { return fsync(pasta); }) || errno == EINVAL;
    }
    if (aberto.porLigacao && pasta >= 0) close(pasta);
    return sincronizado;
}

// Whether nome, through the player's links, leads to the file given.
bool levaA(const char* nome, unsigned long long dispositivo, unsigned long long numero) {
    static char caminho[TAM_CAMINHO];  // where nome leads now
    struct stat estado;
    bool porLigacao = false;
    const int vista = abrirVista(nome, caminho, estado, porLigacao);
    if (vista == -1) return false;
    if (vista >= 0) close(vista);
    return static_cast<unsigned long long>(estado.st_dev) == dispositivo &&
           static_cast<unsigned long long>(estado.st_ino) == numero;
}

// Cuts the last tamanho bytes off the file, but only if they are this
// game's write: whatever a game that could not have the lock appended must
// stay. They are, if they read back as the bytes given; where they cannot
// be read back, if the file is as long as it was when the lock was had plus
// the write. The cut is synced too, so that no power cut brings the torn
// line back; if any of it fails, nothing more can be done.
void cortarSeTerminaCom(const FicheiroAberto& aberto, const char* dados, long tamanho) {
    char fimDoFicheiro[128];
    struct stat estado;
    if (tamanho > static_cast<long>(sizeof fimDoFicheiro) || fstat(aberto.descritor, &estado) != 0 ||
        estado.st_size < tamanho)
        return;
    const off_t inicio = estado.st_size - tamanho;
    const bool lido = aberto.legivel && pread(aberto.descritor, fimDoFicheiro, static_cast<std::size_t>(tamanho),
                                              inicio) == tamanho;
    const bool nosso = lido ? std::memcmp(fimDoFicheiro, dados, static_cast<std::size_t>(tamanho)) == 0
                            : static_cast<long long>(inicio) == aberto.tamanho;
    if (nosso && ftruncate(aberto.descritor, inicio) == 0)
        (void)semInterrupcao([&] { return fdatasync(aberto.descritor); });
}

// A file this save made, and could not use, is removed again: if it is
// still empty, and nome still leads to it, so that nothing another program
// put in its place goes. Then the descriptor is closed.
void fecharCriado(int descritor, const char* nome, const char* caminho) {
    struct stat estado;
    if (fstat(descritor, &estado) == 0 && estado.st_size == 0 &&
        levaA(nome, static_cast<unsigned long long>(estado.st_dev), static_cast<unsigned long long>(estado.st_ino)))
        (void)unlink(caminho);
    close(descritor);
}

}  // namespace
