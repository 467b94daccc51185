// Preloaded into the game by the tests: one step of a save is held up, so
// that another game can be made to act in the middle of it.
//   QUIMBERLOSTAN_LENTO=corte    the cut-back of a torn save (ftruncate)
//   QUIMBERLOSTAN_LENTO=escrita  the append of a line to a file: its last
//                                three bytes follow in a second write
//   QUIMBERLOSTAN_LENTO=depoisdaescrita  a write to a file is held up once
//                                it is done, before the game looks at
//                                what it wrote
//   QUIMBERLOSTAN_LENTO=semtrinco  record locks fail with ENOLCK, as on a
//                                file system without locks
//   QUIMBERLOSTAN_LENTO=erroleitura  reading a file (not standard input)
//                                fails with EIO, as a failing disk does
//   QUIMBERLOSTAN_LENTO=errosync  syncing a file fails with EIO, as a disk
//                                that has gone or a network file system
//                                whose server refused the bytes does
//   QUIMBERLOSTAN_LENTO=erropasta  syncing a folder fails with EINVAL, as on
//                                file systems that cannot sync one
//   QUIMBERLOSTAN_LENTO=dispositivos  every open that gives a descriptor of
//                                a device or a FIFO appends a line to the
//                                file QUIMBERLOSTAN_LENTO_MARCA
//   QUIMBERLOSTAN_LENTO=renomeia  right before the line is written to a
//                                file, QUIMBERLOSTAN_LENTO_NOVO is renamed
//                                over scores.txt, as a tool that rewrites
//                                the file elsewhere would
//   QUIMBERLOSTAN_LENTO=trocaaofechar  once the game first closes a file,
//                                QUIMBERLOSTAN_LENTO_NOVO is renamed over
//                                scores.txt
//   QUIMBERLOSTAN_LENTO=corrida  stat and statfs say scores.txt is not there,
//                                as if it were put in place right after
//                                them: only what is checked on the opened
//                                file can then keep it out
//   QUIMBERLOSTAN_LENTO=ofdinval  open-file-description locks fail with
//                                EINVAL, as on a kernel older than 3.15;
//                                each such call appends a line to the file
//                                QUIMBERLOSTAN_LENTO_MARCA
//   QUIMBERLOSTAN_LENTO=eintr    the first lock asked for fails with EINTR,
//                                as when a signal arrives in the call
//   QUIMBERLOSTAN_LENTO=magia    regular files seem to sit on no block
//                                device, and statfs and fstatfs give the
//                                file system type QUIMBERLOSTAN_LENTO_MAGIA
//                                (in hexadecimal), as for a file of the
//                                kernel's own file systems; an open of
//                                scores.txt appends a line to the file
//                                QUIMBERLOSTAN_LENTO_MARCA
//   QUIMBERLOSTAN_LENTO=magiaaberto  the same, but only fstatfs of an
//                                opened file says so: stat and statfs say
//                                scores.txt is not there, as in corrida;
//                                both only QUIMBERLOSTAN_LENTO_VEZES times,
//                                when given
//   QUIMBERLOSTAN_LENTO=eacces   opening scores.txt to read only fails with
//                                EACCES, as for a file the player may
//                                write but not read; other opens work
//   QUIMBERLOSTAN_LENTO=escritazero  the first read of standard input says
//                                EAGAIN, as a non-blocking one does, and
//                                every write to standard output then
//                                returns 0; escritazerointr the same, with
//                                EINTR
//   QUIMBERLOSTAN_LENTO=umbyte   each write to standard output takes its
//                                first byte only
//   QUIMBERLOSTAN_LENTO=notapasta  each sync of a folder appends a line to
//                                the file QUIMBERLOSTAN_LENTO_MARCA
//   QUIMBERLOSTAN_LENTO=estale   fstat of an opened regular file fails with
//                                ESTALE, as on NFS once the server has lost it
// On the held step, the file QUIMBERLOSTAN_LENTO_MARCA is created, so the
// test knows the game is there, and the step waits QUIMBERLOSTAN_LENTO_MS
// milliseconds; or, with QUIMBERLOSTAN_LENTO_MS=apagada, until the test
// removes that file.
// Whatever the mode:
//   QUIMBERLOSTAN_LENTO_OCUPADO=<file>  a line appended each time a lock
//                                asked for is held by another, so the test
//                                knows the game has begun to wait for it
//   QUIMBERLOSTAN_LENTO_PRESSA=<n>  the monotonic clock runs n times as
//                                fast, so a wait bounded in time ends sooner
//   QUIMBERLOSTAN_LENTO_DESCRITORES=<file>  the descriptors still open when
//                                the game ends, one line each, written then
// It defines read and pread itself, which fortified headers define inline.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool segura(const char* passo) {
    const char* qual = std::getenv("QUIMBERLOSTAN_LENTO");
    return qual != nullptr && std::strcmp(qual, passo) == 0;
}

// Appends a line to the file, made if it is missing; with an empty line,
// only makes it (no write, which the depoisdaescrita mode would hold up).
void notar(const char* caminho, const char* linha) {
    const int d = open(caminho, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (d < 0) return;
    if (*linha != '\0') (void)!::write(d, linha, std::strlen(linha));
    close(d);
}

void marcarEEsperar() {
    const char* marca = std::getenv("QUIMBERLOSTAN_LENTO_MARCA");
    if (marca != nullptr) notar(marca, "");
    const char* ms = std::getenv("QUIMBERLOSTAN_LENTO_MS");
    if (ms != nullptr && marca != nullptr && std::strcmp(ms, "apagada") == 0) {
        // Bounded, so that a test that fails before letting go never leaves
        // the game behind.
        struct stat estado;
        const timespec milissegundo{0, 1000000L};
        for (int i = 0; i < 60000 && stat(marca, &estado) == 0; ++i) nanosleep(&milissegundo, nullptr);
        return;
    }
    const long espera = ms != nullptr ? std::strtol(ms, nullptr, 10) : 0;
    const timespec pausa{espera / 1000, (espera % 1000) * 1000000L};
    nanosleep(&pausa, nullptr);
}

template <typename Funcao>
Funcao seguinte(const char* nome) {
    return reinterpret_cast<Funcao>(dlsym(RTLD_NEXT, nome));
}

}  // namespace

extern "C" int close(int descritor) {
    static bool trocado = false;
    struct stat estado;
    const bool ficheiro = !trocado && descritor > 2 && segura("trocaaofechar") &&
                          seguinte<int (*)(int, struct stat*)>("fstat")(descritor, &estado) == 0 && S_ISREG(estado.st_mode);
    const int resultado = seguinte<int (*)(int)>("close")(descritor);
    if (ficheiro) {
        trocado = true;
        if (const char* novo = std::getenv("QUIMBERLOSTAN_LENTO_NOVO")) (void)rename(novo, "scores.txt");
    }
    return resultado;
}

extern "C" int ftruncate(int descritor, off_t tamanho) {
    if (segura("corte")) marcarEEsperar();
    return seguinte<int (*)(int, off_t)>("ftruncate")(descritor, tamanho);
}

extern "C" int ftruncate64(int descritor, off64_t tamanho) {
    if (segura("corte")) marcarEEsperar();
    return seguinte<int (*)(int, off64_t)>("ftruncate64")(descritor, tamanho);
}

extern "C" ssize_t write(int descritor, const void* dados, size_t tamanho) {
    static const auto escrever = seguinte<ssize_t (*)(int, const void*, size_t)>("write");
    if (descritor == 1 && (segura("escritazero") || segura("escritazerointr"))) return 0;
    if (descritor == 1 && tamanho > 1 && segura("umbyte")) return escrever(descritor, dados, 1);
    struct stat estado;
    if (segura("renomeia") && descritor > 2 && fstat(descritor, &estado) == 0 && S_ISREG(estado.st_mode)) {
        if (const char* novo = std::getenv("QUIMBERLOSTAN_LENTO_NOVO")) (void)rename(novo, "scores.txt");
    }
    if (segura("depoisdaescrita") && descritor > 2 && fstat(descritor, &estado) == 0 && S_ISREG(estado.st_mode)) {
        const ssize_t escritos = escrever(descritor, dados, tamanho);
        const int erro = errno;
        marcarEEsperar();
        errno = erro;
        return escritos;
    }
    if (!segura("escrita") || tamanho <= 3 || fstat(descritor, &estado) != 0 || !S_ISREG(estado.st_mode) ||
        descritor <= 2)
        return escrever(descritor, dados, tamanho);
    const ssize_t primeira = escrever(descritor, dados, tamanho - 3);
    if (primeira != static_cast<ssize_t>(tamanho - 3)) return primeira;
    marcarEEsperar();
    const ssize_t resto = escrever(descritor, static_cast<const char*>(dados) + primeira, 3);
    return resto < 0 ? primeira : primeira + resto;
}

namespace {

bool ehOFicheiro(const char* caminho) {
    const std::size_t n = std::strlen(caminho);
    return n >= 10 && std::strcmp(caminho + n - 10, "scores.txt") == 0;
}

// In the magia modes, a regular file seems to sit on no block device, as
// on the kernel's own file systems, so that the game asks which it is.
int semDisco(int resultado, struct stat* estado) {
    if (resultado == 0 && (segura("magia") || segura("magiaaberto")) && S_ISREG(estado->st_mode))
        estado->st_dev = makedev(0, minor(estado->st_dev));
    return resultado;
}

// And the file system says it is the one QUIMBERLOSTAN_LENTO_MAGIA names.
int comMagia(int resultado, struct statfs* sistema) {
    // At most QUIMBERLOSTAN_LENTO_VEZES times, when given.
    static long vezes = -1;
    if (vezes < 0) {
        const char* dadas = std::getenv("QUIMBERLOSTAN_LENTO_VEZES");
        vezes = dadas != nullptr ? std::strtol(dadas, nullptr, 10) : 1L << 30;
    }
    if (const char* magia = std::getenv("QUIMBERLOSTAN_LENTO_MAGIA"); resultado == 0 && magia != nullptr && vezes > 0) {
        --vezes;
        sistema->f_type = static_cast<decltype(sistema->f_type)>(std::strtoul(magia, nullptr, 16));
    }
    return resultado;
}

}  // namespace

extern "C" int stat(const char* caminho, struct stat* estado) {
    if ((segura("corrida") || segura("magiaaberto")) && ehOFicheiro(caminho)) {
        errno = ENOENT;
        return -1;
    }
    return semDisco(seguinte<int (*)(const char*, struct stat*)>("stat")(caminho, estado), estado);
}

extern "C" int lstat(const char* caminho, struct stat* estado) {
    return semDisco(seguinte<int (*)(const char*, struct stat*)>("lstat")(caminho, estado), estado);
}

extern "C" int fstat(int descritor, struct stat* estado) {
    const int resultado = seguinte<int (*)(int, struct stat*)>("fstat")(descritor, estado);
    if (resultado == 0 && descritor > 2 && S_ISREG(estado->st_mode) && segura("estale")) {
        errno = ESTALE;
        return -1;
    }
    return semDisco(resultado, estado);
}

extern "C" int statfs(const char* caminho, struct statfs* sistema) {
    if ((segura("corrida") || segura("magiaaberto")) && ehOFicheiro(caminho)) {
        errno = ENOENT;
        return -1;
    }
    const int resultado = seguinte<int (*)(const char*, struct statfs*)>("statfs")(caminho, sistema);
    return segura("magia") ? comMagia(resultado, sistema) : resultado;
}

extern "C" int fstatfs(int descritor, struct statfs* sistema) {
    const int resultado = seguinte<int (*)(int, struct statfs*)>("fstatfs")(descritor, sistema);
    return segura("magia") || segura("magiaaberto") ? comMagia(resultado, sistema) : resultado;
}

namespace {

int fcntlSemTrinco(const char* nome, int descritor, int pedido, void* argumento) {
    bool deAbertura = false;
#ifdef F_OFD_SETLK
    deAbertura = pedido == F_OFD_SETLK || pedido == F_OFD_SETLKW;
#endif
    const bool trinco = deAbertura || pedido == F_SETLK || pedido == F_SETLKW;
    if (trinco && segura("semtrinco")) {
        errno = ENOLCK;
        return -1;
    }
    if (deAbertura && segura("ofdinval")) {
        if (const char* marca = std::getenv("QUIMBERLOSTAN_LENTO_MARCA")) notar(marca, "ofd\n");
        errno = EINVAL;
        return -1;
    }
    const bool pede = trinco && static_cast<struct flock*>(argumento)->l_type != F_UNLCK;
    static bool interrompido = false;
    if (pede && !interrompido && segura("eintr")) {
        interrompido = true;
        errno = EINTR;
        return -1;
    }
    const int resultado = seguinte<int (*)(int, int, void*)>(nome)(descritor, pedido, argumento);
    if (resultado != 0 && pede && (errno == EAGAIN || errno == EACCES)) {
        const int erro = errno;
        if (const char* ocupado = std::getenv("QUIMBERLOSTAN_LENTO_OCUPADO")) notar(ocupado, "ocupado\n");
        errno = erro;
    }
    return resultado;
}

}  // namespace

extern "C" int fcntl(int descritor, int pedido, ...) {
    va_list argumentos;
    va_start(argumentos, pedido);
    void* argumento = va_arg(argumentos, void*);
    va_end(argumentos);
    return fcntlSemTrinco("fcntl", descritor, pedido, argumento);
}

extern "C" int fcntl64(int descritor, int pedido, ...) {
    va_list argumentos;
    va_start(argumentos, pedido);
    void* argumento = va_arg(argumentos, void*);
    va_end(argumentos);
    return fcntlSemTrinco("fcntl64", descritor, pedido, argumento);
}

namespace {

// A regular file other than standard input, output and error.
bool ehFicheiroDoJogo(int descritor) {
    struct stat estado;
    return descritor > 2 && fstat(descritor, &estado) == 0 && S_ISREG(estado.st_mode);
}

}  // namespace

extern "C" ssize_t read(int descritor, void* destino, size_t tamanho) {
    static bool aEsperar = true;
    if (descritor == 0 && aEsperar && (segura("escritazero") || segura("escritazerointr"))) {
        aEsperar = false;
        errno = segura("escritazero") ? EAGAIN : EINTR;
        return -1;
    }
    if (segura("erroleitura") && ehFicheiroDoJogo(descritor)) {
        errno = EIO;
        return -1;
    }
    return seguinte<ssize_t (*)(int, void*, size_t)>("read")(descritor, destino, tamanho);
}

extern "C" ssize_t pread(int descritor, void* destino, size_t tamanho, off_t posicao) {
    if (segura("erroleitura") && ehFicheiroDoJogo(descritor)) {
        errno = EIO;
        return -1;
    }
    return seguinte<ssize_t (*)(int, void*, size_t, off_t)>("pread")(descritor, destino, tamanho, posicao);
}

namespace {

int sincronizarOuFalhar(const char* nome, int descritor) {
    struct stat estado;
    if (descritor > 2 && fstat(descritor, &estado) == 0) {
        if (segura("errosync") && S_ISREG(estado.st_mode)) {
            errno = EIO;
            return -1;
        }
        if (segura("erropasta") && S_ISDIR(estado.st_mode)) {
            errno = EINVAL;
            return -1;
        }
        const char* marca = std::getenv("QUIMBERLOSTAN_LENTO_MARCA");
        if (segura("notapasta") && S_ISDIR(estado.st_mode) && marca != nullptr) notar(marca, "pasta\n");
    }
    return seguinte<int (*)(int)>(nome)(descritor);
}

}  // namespace

// What the game leaves open as it ends.
__attribute__((destructor)) void notarDescritores() {
    const char* destino = std::getenv("QUIMBERLOSTAN_LENTO_DESCRITORES");
    if (destino == nullptr) return;
    char linha[32];
    for (int d = 0; d < 1024; ++d) {
        if (fcntl(d, F_GETFD) < 0) continue;
        std::snprintf(linha, sizeof linha, "%d\n", d);
        notar(destino, linha);
    }
}

extern "C" int clock_gettime(clockid_t relogio, timespec* agora) {
    static const auto ler = seguinte<int (*)(clockid_t, timespec*)>("clock_gettime");
    const int resultado = ler(relogio, agora);
    const char* pressa = std::getenv("QUIMBERLOSTAN_LENTO_PRESSA");
    if (resultado != 0 || relogio != CLOCK_MONOTONIC || pressa == nullptr) return resultado;
    // Counted from the first reading, so the clock only ever runs forward.
    static long long inicio = -1;
    const long long ns = agora->tv_sec * 1000000000LL + agora->tv_nsec;
    if (inicio < 0) inicio = ns;
    const long long rapido = inicio + (ns - inicio) * std::strtoll(pressa, nullptr, 10);
    agora->tv_sec = static_cast<time_t>(rapido / 1000000000LL);
    agora->tv_nsec = static_cast<long>(rapido % 1000000000LL);
    return 0;
}

extern "C" int fsync(int descritor) { return sincronizarOuFalhar("fsync", descritor); }
extern "C" int fdatasync(int descritor) { return sincronizarOuFalhar("fdatasync", descritor); }

namespace {

// Notes a descriptor of a device or a FIFO, in the dispositivos mode.
int notarSeDispositivo(int descritor, const char* caminho) {
    struct stat estado;
    if (descritor >= 0 && segura("dispositivos") && fstat(descritor, &estado) == 0 &&
        (S_ISCHR(estado.st_mode) || S_ISBLK(estado.st_mode) || S_ISFIFO(estado.st_mode))) {
        if (const char* marca = std::getenv("QUIMBERLOSTAN_LENTO_MARCA")) {
            notar(marca, caminho);
            notar(marca, "\n");
        }
    }
    return descritor;
}

mode_t modoDe(int modos, va_list& argumentos) {
    return (modos & O_CREAT) != 0 || (modos & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(argumentos, int)) : 0;
}

// Every open below goes through openat, relative to the working folder for
// the plain ones, and notes what it opened.
int abrirENotar(int pasta, const char* caminho, int modos, mode_t modo) {
    static const auto abrir = seguinte<int (*)(int, const char*, int, ...)>("openat");
    if (const char* marca = std::getenv("QUIMBERLOSTAN_LENTO_MARCA"); segura("magia") && marca && ehOFicheiro(caminho))
        notar(marca, "aberto\n");
    if (segura("eacces") && (modos & O_ACCMODE) == O_RDONLY && (modos & O_PATH) == 0 && ehOFicheiro(caminho)) {
        errno = EACCES;
        return -1;
    }
    return notarSeDispositivo(abrir(pasta, caminho, modos, modo), caminho);
}

}  // namespace

extern "C" int open(const char* caminho, int modos, ...) {
    va_list argumentos;
    va_start(argumentos, modos);
    const mode_t modo = modoDe(modos, argumentos);
    va_end(argumentos);
    return abrirENotar(AT_FDCWD, caminho, modos, modo);
}

extern "C" int open64(const char* caminho, int modos, ...) {
    va_list argumentos;
    va_start(argumentos, modos);
    const mode_t modo = modoDe(modos, argumentos);
    va_end(argumentos);
    return abrirENotar(AT_FDCWD, caminho, modos, modo);
}

extern "C" int openat(int pasta, const char* caminho, int modos, ...) {
    va_list argumentos;
    va_start(argumentos, modos);
    const mode_t modo = modoDe(modos, argumentos);
    va_end(argumentos);
    return abrirENotar(pasta, caminho, modos, modo);
}

extern "C" int openat64(int pasta, const char* caminho, int modos, ...) {
    va_list argumentos;
    va_start(argumentos, modos);
    const mode_t modo = modoDe(modos, argumentos);
    va_end(argumentos);
    return abrirENotar(pasta, caminho, modos, modo);
}

// What fortified callers of open with two arguments call.
extern "C" int __open_2(const char* caminho, int modos) { return abrirENotar(AT_FDCWD, caminho, modos, 0); }

extern "C" int __open64_2(const char* caminho, int modos) { return abrirENotar(AT_FDCWD, caminho, modos, 0); }
