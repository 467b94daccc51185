// Preloaded into the game by the tests: a fault injector. It takes the calls
// the game makes on its files (a descriptor above 2, or a path), counts the
// uses of each, and can record them, fail one, or hold one up. The game's
// porteiro, a process the game starts, inherits it: the uses are counted
// for both processes together, in the one order they happen (the two take
// turns), and either's call can be failed or held. The ends of a socket
// pair are no files: their calls are neither counted nor recorded. The
// calls are those src/posix/chamadas.txt lists, each under every name the
// game may import it by (64-bit, time64 and fortified forms), which
// tests/ficheiro/injetor_ve_tudo.cmake checks against the game's imports.
//
// Its jobs, one a section below, each switched by a variable
// QUIMBERLOSTAN_INJETOR_<NAME> (apoio::comInjetor sets them):
//   the notes      the files it writes, each opened (made, empty, if
//                  missing) as the game starts, before it confines itself,
//                  and kept open through the game's closing of what it was
//                  started with (close_range):
//                  a test waits for what is written in one, not for the file
//                  (apoio::esperarPorNota)
//     REGISTO=<file>  each call appended as "call use" (use counted from 1),
//                  in order; an open that gives a descriptor for reading or
//                  writing adds "aberto ficheiro", "aberto pasta" or "aberto
//                  dispositivo" (a FIFO or a device); "confinar" where the
//                  game begins to confine itself (the game's prctl
//                  PR_SET_NO_NEW_PRIVS; the porteiro's is not noted)
//     FECHADOS=<file>  a line appended for each call the game (or its
//                  porteiro) makes on a file's descriptor that is not open:
//                  one it had closed, whose number another file may have
//                  taken since
//     OCUPADO=<file>  a line appended each time a lock asked for is held by
//                  another, or a lock test (F_GETLK) finds one in the way,
//                  so the test knows the game has begun to wait for it
//   the rules      what each use of a call does
//     FALHA=call:use:ERRO  that use of that call fails with errno ERRO (EIO,
//                  ENOSPC...) and is not made; the use may be a range (2-5),
//                  or * for every use. For write, CURTA instead writes all
//                  but the last 3 bytes and says so. Up to 4 rules, between
//                  commas
//     PAUSA=call:use  before that use, a line is written in the file MARCA,
//                  and the call waits until the test removes it (60 s at
//                  most): a wait for an event on the file, which the game's
//                  confinement allows, where a look at its name would be
//                  refused
//     DEMORA=call:ms  every use of that call waits ms milliseconds before it
//                  is made, as on a slow disk or network folder
//   the calls      one stand-in each, in front of the C library's; those
//                  of write, read and fstatfs also make the faults that no
//                  failed call gives:
//     PARTIDA=1    a write to a file of 4 bytes or more is made in two: all
//                  but its last 3 bytes, then, after the hold above (on its
//                  own, without PAUSA), the rest, as a write that crosses a
//                  page is published
//     MAGIA=<hex>  fstatfs gives that file system type, as for a file of
//                  the kernel's own file systems
//     SAIDA=zero|zerointr|umbyte  the first read of standard input says
//                  EAGAIN (zero) or EINTR (zerointr), and every write to
//                  standard output then returns 0; or each write to
//                  standard output takes its first byte only (umbyte)
//   the clock
//     PASSO=<ms>   each reading of the monotonic clock is ms after the one
//                  before it, whatever the real time: a wait bounded in time
//                  ends after a known count of readings
//     PRESSA=<n>   the monotonic clock runs n times as fast, so a wait
//                  bounded in time ends sooner
//   at the end
//     DESCRITORES=<file>  the descriptors still open when the game ends,
//                  one line each, written then
// It defines read and pread itself, which fortified headers define inline.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "poupar.h"

// -------------------------------------------------- the C library underneath

namespace {

// The C library's function that this library's definition stands in front
// of. It is looked up under the name the definition took, which the headers
// choose by the game's offset and time sizes: open64 and fstat64 on 64-bit
// systems, open64 and __fstat64_time64 on 32-bit ones. (The library is
// linked -Bsymbolic-functions, so the address is its own definition's even
// where the game defines the name too, as a sanitizer's run-time does.)
template <typename Funcao>
Funcao seguinte(Funcao propria) {
    Dl_info simbolo{};
    if (dladdr(reinterpret_cast<void*>(propria), &simbolo) == 0 || simbolo.dli_sname == nullptr) std::abort();
    return reinterpret_cast<Funcao>(dlsym(RTLD_NEXT, simbolo.dli_sname));
}

// The injector's own calls reach the system untouched and uncounted.
bool dentro = false;

struct Dentro {
    bool antes = dentro;
    Dentro() { dentro = true; }
    ~Dentro() { dentro = antes; }
};

int abrirReal(const char* caminho, int modos, mode_t modo) {
    static const auto abrir = seguinte(&openat);
    return abrir(AT_FDCWD, caminho, modos, modo);
}
ssize_t escreverReal(int d, const void* dados, size_t tamanho) {
    static const auto escrever = seguinte(&write);
    return escrever(d, dados, tamanho);
}
int fecharReal(int d) {
    static const auto fechar = seguinte(&close);
    return fechar(d);
}
int fstatReal(int d, struct stat* estado) {
    static const auto ver = seguinte(&fstat);
    return ver(d, estado);
}

// ------------------------------------------------------------------ the notes

// The files the injector writes to, opened (made if missing) as the game
// starts, before it confines itself to its folder: the record, the marker,
// the note of locks found held, the list of descriptors left open.
struct Notas {
    int registo = -1, marca = -1, ocupado = -1, descritores = -1, fechados = -1;
    int solta = -1;  // an inotify descriptor that is readable once the marker is removed
};
Notas notas;

// The process the injector was loaded into: the game, not its porteiro.
pid_t jogo = 0;

int abrirNota(const char* variavel, int modos) {
    const char* caminho = std::getenv(variavel);
    return caminho != nullptr ? abrirReal(caminho, O_WRONLY | O_CREAT | O_CLOEXEC | modos, 0600) : -1;
}

// The uses of each call, in memory both processes share.
struct Conta {
    const char* nome;
    long usos;
};
Conta* contas = nullptr;
constexpr int MAX_CONTAS = 32;

__attribute__((constructor)) void abrirNotas() {
    Dentro guarda;
    jogo = getpid();
    notas.registo = abrirNota("QUIMBERLOSTAN_INJETOR_REGISTO", O_APPEND);
    notas.marca = abrirNota("QUIMBERLOSTAN_INJETOR_MARCA", O_APPEND);
    notas.ocupado = abrirNota("QUIMBERLOSTAN_INJETOR_OCUPADO", O_APPEND);
    notas.descritores = abrirNota("QUIMBERLOSTAN_INJETOR_DESCRITORES", O_TRUNC);
    notas.fechados = abrirNota("QUIMBERLOSTAN_INJETOR_FECHADOS", O_APPEND);
    if (const char* marca = std::getenv("QUIMBERLOSTAN_INJETOR_MARCA")) {
        notas.solta = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (notas.solta >= 0 && inotify_add_watch(notas.solta, marca, IN_ATTRIB | IN_DELETE_SELF) < 0) {
            fecharReal(notas.solta);
            notas.solta = -1;
        }
    }
    void* partilhada =
        mmap(nullptr, MAX_CONTAS * sizeof(Conta), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (partilhada != MAP_FAILED) contas = static_cast<Conta*>(partilhada);
}

// Appends a line to one of those files.
void notar(int nota, const char* linha) {
    if (nota < 0) return;
    Dentro guarda;
    (void)!escreverReal(nota, linha, std::strlen(linha));
}

// Writes to the marker and waits until the test removes it, 60 s at most,
// so that a test that fails before letting go never leaves the game behind.
// (The marker is made empty at the start: what is written in it says the
// call is held.) The removal is an event on the marker, which stays
// pending: once it is removed, no call is held again.
void segurar() {
    if (notas.solta < 0) return;
    notar(notas.marca, "seguro\n");
    pollfd espera{notas.solta, POLLIN, 0};
    for (int i = 0; i < 600 && poll(&espera, 1, 100) == 0; ++i) {
    }
}

// ------------------------------------------------------------------ the rules

// A rule read from the environment: call:use[:ERRO].
struct Regra {
    char chamada[32] = "";
    long de = 0, ate = 0;  // the uses it takes; 0 to 0: every use
    int erro = 0;
    bool curta = false;
};

int erroDeNome(const char* nome, std::size_t tamanho) {
    static constexpr struct {
        const char* nome;
        int valor;
    } ERROS[] = {
        {"EIO", EIO},
        {"ENOSPC", ENOSPC},
        {"EDQUOT", EDQUOT},
        {"EFBIG", EFBIG},
        {"EINTR", EINTR},
        {"EAGAIN", EAGAIN},
        {"EACCES", EACCES},
        {"EMFILE", EMFILE},
        {"ENFILE", ENFILE},
        {"ESTALE", ESTALE},
        {"ENOLCK", ENOLCK},
        {"EINVAL", EINVAL},
        {"ENOENT", ENOENT},
        {"EPERM", EPERM},
        {"ELOOP", ELOOP},
        {"EOVERFLOW", EOVERFLOW},
        {"ENOSYS", ENOSYS},
        {"EBUSY", EBUSY},
        {"EROFS", EROFS},
        {"ENXIO", ENXIO},
        {"EDEADLK", EDEADLK},
        {"ENOMEM", ENOMEM},
        {"ENAMETOOLONG", ENAMETOOLONG},
    };
    for (const auto& e : ERROS)
        if (std::strlen(e.nome) == tamanho && std::strncmp(e.nome, nome, tamanho) == 0) return e.valor;
    return EIO;
}

// Reads one rule from texto, up to a comma or the end; where it ends.
const char* lerRegra(const char* texto, Regra& regra) {
    const char* fim = std::strchr(texto, ',');
    if (fim == nullptr) fim = texto + std::strlen(texto);
    const char* doisPontos = std::strchr(texto, ':');
    if (doisPontos == nullptr || doisPontos > fim ||
        static_cast<std::size_t>(doisPontos - texto) >= sizeof regra.chamada)
        return fim;
    std::memcpy(regra.chamada, texto, static_cast<std::size_t>(doisPontos - texto));
    char* depois = nullptr;
    if (doisPontos[1] != '*') {
        regra.de = regra.ate = std::strtol(doisPontos + 1, &depois, 10);
        if (*depois == '-') regra.ate = std::strtol(depois + 1, nullptr, 10);
    }
    const char* erro =
        static_cast<const char*>(std::memchr(doisPontos + 1, ':', static_cast<std::size_t>(fim - doisPontos - 1)));
    if (erro != nullptr) {
        const auto tamanho = static_cast<std::size_t>(fim - erro - 1);
        regra.curta = tamanho == 5 && std::strncmp(erro + 1, "CURTA", 5) == 0;
        regra.erro = erroDeNome(erro + 1, tamanho);
    }
    return fim;
}

struct Regras {
    Regra regras[4];
    int quantas = 0;
};

Regras lerRegras(const char* variavel) {
    Regras lidas;
    const char* texto = std::getenv(variavel);
    while (texto != nullptr && *texto != '\0' && lidas.quantas < 4) {
        texto = lerRegra(texto, lidas.regras[lidas.quantas++]);
        if (*texto == ',') ++texto;
    }
    return lidas;
}

const Regras& falhas() {
    static const Regras regras = lerRegras("QUIMBERLOSTAN_INJETOR_FALHA");
    return regras;
}

const Regras& pausas() {
    static const Regras regras = lerRegras("QUIMBERLOSTAN_INJETOR_PAUSA");
    return regras;
}

// The rule that takes this use of the call, if any.
const Regra* aplicada(const Regras& regras, const char* chamada, long uso) {
    for (int i = 0; i < regras.quantas; ++i) {
        const Regra& regra = regras.regras[i];
        if (std::strcmp(regra.chamada, chamada) == 0 && (regra.de == 0 || (uso >= regra.de && uso <= regra.ate)))
            return &regra;
    }
    return nullptr;
}

// QUIMBERLOSTAN_INJETOR_DEMORA: the wait before each use of its call.
void demorar(const char* chamada) {
    static const char* const regra = std::getenv("QUIMBERLOSTAN_INJETOR_DEMORA");
    const char* doisPontos = regra != nullptr ? std::strchr(regra, ':') : nullptr;
    if (doisPontos == nullptr) return;
    const auto tamanho = static_cast<std::size_t>(doisPontos - regra);
    if (std::strlen(chamada) != tamanho || std::strncmp(regra, chamada, tamanho) != 0) return;
    // A wait with nothing to wait for: poll is a call either process, the
    // game or its porteiro, may make.
    (void)poll(nullptr, 0, static_cast<int>(std::strtol(doisPontos + 1, nullptr, 10)));
}

// What to do with one use of a call.
enum class Destino { Fazer,
                     Falhar,
                     Curta };

// Counts the use, records it, holds it if asked, and says whether it fails.
Destino usar(const char* chamada) {
    if (dentro || contas == nullptr) return Destino::Fazer;
    long uso = 0;
    for (int i = 0; i < MAX_CONTAS; ++i) {
        Conta& conta = contas[i];
        const char* livre = nullptr;
        __atomic_compare_exchange_n(&conta.nome, &livre, chamada, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        if (std::strcmp(conta.nome, chamada) == 0) {
            uso = __atomic_add_fetch(&conta.usos, 1, __ATOMIC_SEQ_CST);
            break;
        }
    }
    if (notas.registo >= 0) {
        char linha[64];
        std::snprintf(linha, sizeof linha, "%s %ld\n", chamada, uso);
        notar(notas.registo, linha);
    }
    if (aplicada(pausas(), chamada, uso) != nullptr) segurar();
    demorar(chamada);
    const Regra* falha = aplicada(falhas(), chamada, uso);
    if (falha == nullptr) return Destino::Fazer;
    if (falha->curta) return Destino::Curta;
    errno = falha->erro;
    return Destino::Falhar;
}

// ---------------------------------------------- which descriptors are files

// The ends of the socket pairs this process has open, which are no files.
constexpr int MAX_DESCRITORES = 1024;
bool socketDoPar[MAX_DESCRITORES];

bool ehSocket(int descritor) { return descritor >= 0 && descritor < MAX_DESCRITORES && socketDoPar[descritor]; }

// Whether a call on that descriptor is one of the game's on its files; one
// on a descriptor that is not open (one it closed) is noted as it goes by,
// by a call each process's filter lets through (the game has no fstat,
// the porteiro no fcntl).
bool ehDoJogo(int descritor) {
    if (descritor <= 2 || dentro || ehSocket(descritor)) return false;
    if (notas.fechados >= 0) {
        const int erro = errno;
        Dentro guarda;
        static const auto ver = seguinte(&fcntl);
        struct stat estado;
        const int aberto = getpid() == jogo ? ver(descritor, F_GETFD) : fstatReal(descritor, &estado);
        if (aberto < 0 && errno == EBADF) notar(notas.fechados, "fechado\n");
        errno = erro;
    }
    return true;
}

bool modoDeSaida(const char* qual) {
    const char* modo = std::getenv("QUIMBERLOSTAN_INJETOR_SAIDA");
    return modo != nullptr && std::strcmp(modo, qual) == 0;
}

// What an open that can read or write gave, in the record.
int notarAberto(int descritor, int modos) {
    struct stat estado;
    if (descritor < 0 || notas.registo < 0 || (modos & O_PATH) != 0 || fstatReal(descritor, &estado) != 0)
        return descritor;
    const char* tipo = S_ISREG(estado.st_mode) ? "aberto ficheiro\n" : S_ISDIR(estado.st_mode) ? "aberto pasta\n"
                                                                                               : "aberto dispositivo\n";
    notar(notas.registo, tipo);
    return descritor;
}

mode_t modoDe(int modos, va_list& argumentos) {
    return (modos & O_CREAT) != 0 || (modos & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(argumentos, int)) : 0;
}

int abrir(int pasta, const char* caminho, int modos, mode_t modo) {
    static const auto abrirAt = seguinte(&openat);
    if (dentro) return abrirAt(pasta, caminho, modos, modo);
    if (usar("open") == Destino::Falhar) return -1;
    return notarAberto(abrirAt(pasta, caminho, modos, modo), modos);
}

}  // namespace

// ------------------------------------------------------------------ the calls

extern "C" {

int open(const char* caminho, int modos, ...) {
    va_list argumentos;
    va_start(argumentos, modos);
    const mode_t modo = modoDe(modos, argumentos);
    va_end(argumentos);
    return abrir(AT_FDCWD, caminho, modos, modo);
}

int openat(int pasta, const char* caminho, int modos, ...) {
    va_list argumentos;
    va_start(argumentos, modos);
    const mode_t modo = modoDe(modos, argumentos);
    va_end(argumentos);
    return abrir(pasta, caminho, modos, modo);
}

// What fortified callers of open with two arguments call.
int __open_2(const char* caminho, int modos) { return abrir(AT_FDCWD, caminho, modos, 0); }
int __open64_2(const char* caminho, int modos) { return abrir(AT_FDCWD, caminho, modos, 0); }
int __openat_2(int pasta, const char* caminho, int modos) { return abrir(pasta, caminho, modos, 0); }
int __openat64_2(int pasta, const char* caminho, int modos) { return abrir(pasta, caminho, modos, 0); }

int socketpair(int dominio, int tipo, int protocolo, int par[2]) {
    const int resultado = seguinte(&socketpair)(dominio, tipo, protocolo, par);
    if (resultado == 0)
        for (int i = 0; i < 2; ++i)
            if (par[i] >= 0 && par[i] < MAX_DESCRITORES) socketDoPar[par[i]] = true;
    return resultado;
}

int close(int descritor) {
    if (ehSocket(descritor)) {
        socketDoPar[descritor] = false;
        return fecharReal(descritor);
    }
    if (ehDoJogo(descritor) && usar("close") == Destino::Falhar) {
        // A close that fails has still closed, on Linux: so does this one.
        const int erro = errno;
        fecharReal(descritor);
        errno = erro;
        return -1;
    }
    return fecharReal(descritor);
}

// The game closes what it was started with before it confines itself:
// the notes stay open through that.
int close_range(unsigned primeiro, unsigned ultimo, int modos) {
    const int proprios[] = {notas.registo, notas.marca, notas.ocupado, notas.descritores, notas.fechados, notas.solta};
    return fecharEmVolta(primeiro, ultimo, modos, proprios);
}

int fstat(int descritor, struct stat* estado) {
    if (ehDoJogo(descritor) && usar("fstat") == Destino::Falhar) return -1;
    return fstatReal(descritor, estado);
}

int stat(const char* caminho, struct stat* estado) {
    if (!dentro && usar("stat") == Destino::Falhar) return -1;
    return seguinte(&stat)(caminho, estado);
}

int lstat(const char* caminho, struct stat* estado) {
    if (!dentro && usar("lstat") == Destino::Falhar) return -1;
    return seguinte(&lstat)(caminho, estado);
}

}  // extern "C"

namespace {

template <typename Sistema>
int comMagia(int resultado, Sistema* sistema) {
    if (const char* magia = std::getenv("QUIMBERLOSTAN_INJETOR_MAGIA"); resultado == 0 && magia != nullptr)
        sistema->f_type = static_cast<decltype(sistema->f_type)>(std::strtoul(magia, nullptr, 16));
    return resultado;
}

}  // namespace

extern "C" {

int fstatfs(int descritor, struct statfs* sistema) {
    if (ehDoJogo(descritor) && usar("fstatfs") == Destino::Falhar) return -1;
    return comMagia(seguinte(&fstatfs)(descritor, sistema), sistema);
}

ssize_t readlinkat(int pasta, const char* caminho, char* destino, size_t tamanho) {
    if (!dentro && usar("readlinkat") == Destino::Falhar) return -1;
    return seguinte(&readlinkat)(pasta, caminho, destino, tamanho);
}

}  // extern "C"

namespace {

// A lock test that found another's lock in the way, for
// QUIMBERLOSTAN_INJETOR_OCUPADO: a wait begins as surely as with a request.
void notarTesteOcupado(int resultado, int pedido, void* argumento) {
    bool teste = pedido == F_GETLK;
#ifdef F_OFD_GETLK
    teste = teste || pedido == F_OFD_GETLK;
#endif
    if (resultado == 0 && teste && static_cast<struct flock*>(argumento)->l_type != F_UNLCK)
        notar(notas.ocupado, "ocupado\n");
}

// Open-file-description locks count as a call of their own, fcntl_ofd.
int controlar(int descritor, int pedido, void* argumento) {
    static const auto real = seguinte(&fcntl);
    if (!ehDoJogo(descritor)) return real(descritor, pedido, argumento);
    bool deAbertura = false;
#ifdef F_OFD_SETLK
    deAbertura = pedido == F_OFD_SETLK || pedido == F_OFD_SETLKW || pedido == F_OFD_GETLK;
#endif
    if (usar(deAbertura ? "fcntl_ofd" : "fcntl") == Destino::Falhar) return -1;
    const int resultado = real(descritor, pedido, argumento);
    const bool trinco = deAbertura || pedido == F_SETLK || pedido == F_SETLKW;
    const bool pede = trinco && static_cast<struct flock*>(argumento)->l_type != F_UNLCK;
    if (resultado != 0 && pede && (errno == EAGAIN || errno == EACCES)) {
        const int erro = errno;
        notar(notas.ocupado, "ocupado\n");
        errno = erro;
    }
    notarTesteOcupado(resultado, pedido, argumento);
    return resultado;
}

}  // namespace

extern "C" {

int fcntl(int descritor, int pedido, ...) {
    va_list argumentos;
    va_start(argumentos, pedido);
    void* argumento = va_arg(argumentos, void*);
    va_end(argumentos);
    return controlar(descritor, pedido, argumento);
}

ssize_t read(int descritor, void* destino, size_t tamanho) {
    static bool aEsperar = true;
    if (descritor == 0 && aEsperar && (modoDeSaida("zero") || modoDeSaida("zerointr"))) {
        aEsperar = false;
        errno = modoDeSaida("zero") ? EAGAIN : EINTR;
        return -1;
    }
    if (ehDoJogo(descritor) && usar("read") == Destino::Falhar) return -1;
    return seguinte(&read)(descritor, destino, tamanho);
}

ssize_t pread(int descritor, void* destino, size_t tamanho, off_t posicao) {
    if (ehDoJogo(descritor) && usar("pread") == Destino::Falhar) return -1;
    return seguinte(&pread)(descritor, destino, tamanho, posicao);
}

ssize_t write(int descritor, const void* dados, size_t tamanho) {
    if (descritor == 1 && (modoDeSaida("zero") || modoDeSaida("zerointr"))) return 0;
    if (descritor == 1 && tamanho > 1 && modoDeSaida("umbyte")) return escreverReal(descritor, dados, 1);
    if (!ehDoJogo(descritor)) return escreverReal(descritor, dados, tamanho);
    const Destino destino = usar("write");
    if (destino == Destino::Falhar) return -1;
    if (destino == Destino::Curta && tamanho > 3) return escreverReal(descritor, dados, tamanho - 3);
    if (std::getenv("QUIMBERLOSTAN_INJETOR_PARTIDA") == nullptr || tamanho <= 3)
        return escreverReal(descritor, dados, tamanho);
    const ssize_t primeira = escreverReal(descritor, dados, tamanho - 3);
    if (primeira != static_cast<ssize_t>(tamanho - 3)) return primeira;
    segurar();
    const ssize_t resto = escreverReal(descritor, static_cast<const char*>(dados) + primeira, 3);
    return resto < 0 ? primeira : primeira + resto;
}

// What fortified callers call where the size of the buffer is known: the
// check the C library makes, then the call as above, counted as its own.
[[noreturn]] void __chk_fail();

ssize_t __read_chk(int descritor, void* destino, size_t tamanho, size_t capacidade) {
    if (tamanho > capacidade) __chk_fail();
    return read(descritor, destino, tamanho);
}

ssize_t __pread64_chk(int descritor, void* destino, size_t tamanho, off64_t posicao, size_t capacidade) {
    if (tamanho > capacidade) __chk_fail();
    return pread(descritor, destino, tamanho, posicao);
}

ssize_t __pread_chk(int descritor, void* destino, size_t tamanho, off_t posicao, size_t capacidade) {
    if (tamanho > capacidade) __chk_fail();
    return pread(descritor, destino, tamanho, posicao);
}

ssize_t __readlinkat_chk(int pasta, const char* caminho, char* destino, size_t tamanho, size_t capacidade) {
    if (tamanho > capacidade) __chk_fail();
    return readlinkat(pasta, caminho, destino, tamanho);
}

int statfs(const char* caminho, struct statfs* sistema) {
    if (!dentro && usar("statfs") == Destino::Falhar) return -1;
    return comMagia(seguinte(&statfs)(caminho, sistema), sistema);
}

// The start of the game's confinement, in the record: what comes after it
// is the game's own work.
int prctl(int opcao, ...) {
    va_list argumentos;
    va_start(argumentos, opcao);
    unsigned long a[4];
    for (unsigned long& argumento : a) argumento = va_arg(argumentos, unsigned long);
    va_end(argumentos);
    static const auto real = seguinte(&prctl);
    if (opcao == PR_SET_NO_NEW_PRIVS && getpid() == jogo) notar(notas.registo, "confinar\n");
    return real(opcao, a[0], a[1], a[2], a[3]);
}

int fdatasync(int descritor) {
    if (ehDoJogo(descritor) && usar("fdatasync") == Destino::Falhar) return -1;
    return seguinte(&fdatasync)(descritor);
}

int fsync(int descritor) {
    if (ehDoJogo(descritor) && usar("fsync") == Destino::Falhar) return -1;
    return seguinte(&fsync)(descritor);
}

int syncfs(int descritor) {
    if (ehDoJogo(descritor) && usar("syncfs") == Destino::Falhar) return -1;
    return seguinte(&syncfs)(descritor);
}

int ftruncate(int descritor, off_t tamanho) {
    if (ehDoJogo(descritor) && usar("ftruncate") == Destino::Falhar) return -1;
    return seguinte(&ftruncate)(descritor, tamanho);
}

int unlink(const char* caminho) {
    if (!dentro && usar("unlink") == Destino::Falhar) return -1;
    return seguinte(&unlink)(caminho);
}

int unlinkat(int pasta, const char* caminho, int modos) {
    if (!dentro && usar("unlink") == Destino::Falhar) return -1;
    return seguinte(&unlinkat)(pasta, caminho, modos);
}

off_t lseek(int descritor, off_t posicao, int donde) {
    if (ehDoJogo(descritor) && usar("lseek") == Destino::Falhar) return -1;
    return seguinte(&lseek)(descritor, posicao, donde);
}

// ------------------------------------------------------------------ the clock

int clock_gettime(clockid_t relogio, timespec* agora) {
    static const auto ler = seguinte(&clock_gettime);
    const int resultado = ler(relogio, agora);
    const char* pressa = std::getenv("QUIMBERLOSTAN_INJETOR_PRESSA");
    const char* passo = std::getenv("QUIMBERLOSTAN_INJETOR_PASSO");
    if (resultado != 0 || relogio != CLOCK_MONOTONIC || (pressa == nullptr && passo == nullptr)) return resultado;
    // Counted from the first reading, so the clock only ever runs forward.
    static long long inicio = -1, leituras = 0;
    const long long ns = agora->tv_sec * 1000000000LL + agora->tv_nsec;
    if (inicio < 0) inicio = ns;
    const long long rapido = passo != nullptr ? inicio + leituras++ * std::strtoll(passo, nullptr, 10) * 1000000LL
                                              : inicio + (ns - inicio) * std::strtoll(pressa, nullptr, 10);
    agora->tv_sec = static_cast<time_t>(rapido / 1000000000LL);
    agora->tv_nsec = static_cast<long>(rapido % 1000000000LL);
    return 0;
}

}  // extern "C"

// ----------------------------------------------------------------- at the end

// What the game leaves open as it ends (the injector's own files aside).
__attribute__((destructor)) void notarDescritores() {
    if (notas.descritores < 0) return;
    char linha[32];
    Dentro guarda;
    for (int d = 0; d < 1024; ++d) {
        if (d == notas.registo || d == notas.marca || d == notas.ocupado || d == notas.descritores ||
            d == notas.fechados || d == notas.solta)
            continue;
        if (seguinte(&fcntl)(d, F_GETFD) < 0) continue;
        std::snprintf(linha, sizeof linha, "%d\n", d);
        notar(notas.descritores, linha);
    }
}
