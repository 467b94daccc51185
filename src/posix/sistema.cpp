// The operating system as POSIX systems (Linux first) offer it. One job a
// section, in the order sistema.h gives them: start-up and the locale, the
// console's descriptors, the locks, the opening, and the durable append.
// Whatever names a path (the look-and-open sequence, the sync of a name,
// the removal of a file) is the porteiro's, in porteiro.cpp: here the game
// asks for it, and works on the descriptors it gets. Each section opens
// with its public functions; its helpers follow, declared at its top.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "comum.h"
#include "porteiro.h"
#include "sistema.h"

// ------------------------------------------------ what the sections share

namespace {

// The file's length now, from the descriptor alone (the confined game
// names no path, not even to fstat): -1 if it cannot be told. Where a
// listing reads from is kept. (A descriptor that cannot tell where it is
// cannot tell where it ends either: then all three fail.)
long long tamanhoDe(int descritor) {
    const off_t aqui = lseek(descritor, 0, SEEK_CUR);
    const off_t fim = lseek(descritor, 0, SEEK_END);
    (void)lseek(descritor, aqui, SEEK_SET);
    return static_cast<long long>(fim);
}

}  // namespace

// ---------------------------------------------------- start-up and locale

// A write to a pipe whose reader has gone fails with EPIPE instead of ending
// the game, so a finished match is still saved.
void prepararProcesso() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    abrirPastaDeTrabalho();
}

void terminarProcesso() { terminarPorteiro(); }

bool consolaEmUtf8() {
    static constexpr const char* VARIAVEIS[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* localizacao = nullptr;
    for (const char* variavel : VARIAVEIS) {
        localizacao = std::getenv(variavel);
        if (localizacao != nullptr && *localizacao != '\0') break;
    }
    if (localizacao == nullptr) return false;  // the C locale: ASCII (so too if the last is empty)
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
        return static_cast<long>(lidos);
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

// Waits until the descriptor is ready; false if it never will be. With no
// time limit, poll answers only once something is ready, or fails.
bool esperarPronto(int descritor, short evento) {
    pollfd pedido{};
    pedido.fd = descritor;
    pedido.events = evento;
    if (repetidaSeInterrompida([&] { return poll(&pedido, 1, -1); }) < 0) return false;
    return (pedido.revents & POLLNVAL) == 0;
}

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
    Trinco tentativa = tentarTrinco(descritor, exclusivo);
    if (tentativa != Trinco::Ocupado) return tentativa;
    long long tamanho = tamanhoDe(descritor);  // the length when the count began
    timespec desde{};                          // when it began
    clock_gettime(CLOCK_MONOTONIC, &desde);
    for (;;) {
        const timespec pausa{0, 10 * 1000000L};
        nanosleep(&pausa, nullptr);
        tentativa = tentarTrinco(descritor, exclusivo);
        if (tentativa != Trinco::Ocupado) return tentativa;
        const long long agora = tamanhoDe(descritor);
        if (agora != tamanho) {
            tamanho = agora;
            clock_gettime(CLOCK_MONOTONIC, &desde);
        } else if (milissegundosDesde(desde) >= ESPERA_PELO_TRINCO_MS) {
            return Trinco::Ocupado;
        }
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
        if (resultado != -1 || errno != EINVAL) return resultado;
        semTrincosDeAbertura = true;
    }
#endif
    return fcntl(descritor, comando, &pedido);
}

long milissegundosDesde(const timespec& inicio) {
    timespec agora{};
    clock_gettime(CLOCK_MONOTONIC, &agora);
    return (agora.tv_sec - inicio.tv_sec) * 1000L + (agora.tv_nsec - inicio.tv_nsec) / 1000000L;
}

}  // namespace

// ------------------------------------------------------------- the opening

int abrirParaLer(const char* caminho) {
    Resposta resposta;
    return pedir(caminho, Pedido::AbrirParaLer, SEM_DESCRITOR, resposta);
}

void abrirParaAcrescentar(const char* caminho, FicheiroAberto& aberto) {
    Resposta resposta;
    aberto.descritor = pedir(caminho, Pedido::AbrirParaAcrescentar, SEM_DESCRITOR, resposta);
    aberto.legivel = resposta.legivel;
    aberto.criado = resposta.criado;
    aberto.nome = caminho;
    if (aberto.descritor < 0) return;
    // Under the lock, no other game is between its look at the last byte
    // and its append, nor cutting back a torn line of its own; the length
    // is taken once the lock is had.
    aberto.trinco = trancar(aberto.descritor, true);
    aberto.tamanho = tamanhoDe(aberto.descritor);
    if (aberto.tamanho < 0) {
        fecharParaAcrescentar(aberto, false);
        aberto.descritor = -1;
    }
}

long lerFicheiro(int descritor, char* destino, long capacidade) {
    return static_cast<long>(
        repetidaSeInterrompida([&] { return read(descritor, destino, static_cast<std::size_t>(capacidade)); }));
}

long long saltarBuraco(int descritor, long long posicao) {
#ifdef SEEK_DATA
    const off_t dados = lseek(descritor, static_cast<off_t>(posicao), SEEK_DATA);
    // ENXIO: only a hole from here to the end (-1).
    if (dados >= 0 || errno == ENXIO) return static_cast<long long>(dados);
#else
    (void)descritor;
#endif
    return posicao;
}

void fecharDescritor(int descritor) { close(descritor); }

// ----------------------------------------------------- the durable append

namespace {
void cortarSeTerminaCom(const FicheiroAberto& aberto, const char* dados, long tamanho);
}  // namespace

FimDoFicheiro comoTermina(const FicheiroAberto& aberto) {
    if (aberto.tamanho == 0) return FimDoFicheiro::Vazio;
    unsigned char ultimo{};
    if (!aberto.legivel || pread(aberto.descritor, &ultimo, 1, static_cast<off_t>(aberto.tamanho - 1)) != 1)
        return FimDoFicheiro::Desconhecido;
    return ultimo == '\n' ? FimDoFicheiro::QuebraDeLinha : FimDoFicheiro::Outro;
}

bool acrescentar(const FicheiroAberto& aberto, const char* dados, long tamanho) {
    // One write: with O_APPEND the kernel puts it whole at the end, so even a
    // game that could not have the lock never mixes its line into another.
    const ssize_t escritos =
        repetidaSeInterrompida([&] { return write(aberto.descritor, dados, static_cast<std::size_t>(tamanho)); });
    // Only what the disk confirms is saved, under the name the player uses:
    // the porteiro syncs the name and finds it still leading to this file.
    Resposta resposta;
    if (escritos == tamanho && semInterrupcao([&] { return fdatasync(aberto.descritor); }) &&
        pedir(aberto.nome, Pedido::SincronizarNome, aberto.descritor, resposta) == 0)
        return true;
    // Unconfirmed, the line may or may not survive a power cut: under the
    // lock it is taken back, so that the error the player sees is the whole
    // truth. Without the lock, another game may be checking or cutting the
    // same end.
    if (escritos > 0 && aberto.trinco == Trinco::Tem) cortarSeTerminaCom(aberto, dados, static_cast<long>(escritos));
    return false;
}

void fecharParaAcrescentar(const FicheiroAberto& aberto, bool gravado) {
    // Another game that holds the lock of a file this one made is about to
    // write in it.
    Resposta resposta;
    if (!gravado && aberto.criado && aberto.trinco != Trinco::Ocupado)
        (void)pedir(aberto.nome, Pedido::RemoverCriado, aberto.descritor, resposta);
    close(aberto.descritor);
}

namespace {

// Cuts the last tamanho bytes off the file, but only if they are this
// game's write: whatever a game that could not have the lock appended must
// stay. They are, if they read back as the bytes given; where they cannot
// be read back, if the file is as long as it was when the lock was had plus
// the write. The cut is synced too, so that no power cut brings the torn
// line back; if any of it fails, nothing more can be done.
void cortarSeTerminaCom(const FicheiroAberto& aberto, const char* dados, long tamanho) {
    char fimDoFicheiro[128];
    const long long agora = tamanhoDe(aberto.descritor);
    if (tamanho > static_cast<long>(sizeof fimDoFicheiro) || agora < tamanho) return;
    const off_t inicio = static_cast<off_t>(agora - tamanho);
    const bool lido = aberto.legivel && pread(aberto.descritor, fimDoFicheiro, static_cast<std::size_t>(tamanho),
                                              inicio) == tamanho;
    const bool nosso = lido ? std::memcmp(fimDoFicheiro, dados, static_cast<std::size_t>(tamanho)) == 0
                            : static_cast<long long>(inicio) == aberto.tamanho;
    if (nosso && ftruncate(aberto.descritor, inicio) == 0)
        (void)semInterrupcao([&] { return fdatasync(aberto.descritor); });
}

}  // namespace
