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

#include "comum.h"
#include "porteiro.h"
#include "sistema.h"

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

// --------------------------------------------------------------- the locks

namespace {
Trinco trancar(int descritor, bool exclusivo);
int pedirTrinco(int descritor, short tipo);
}  // namespace

Trinco trancarParaLer(int descritor) { return trancar(descritor, false); }

void largar(int descritor) { (void)pedirTrinco(descritor, F_UNLCK); }

namespace {

Trinco tentarTrinco(int descritor, bool exclusivo);
long milissegundosDesde(const timespec& inicio);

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

// One try; Ocupado here means held by another just now.
Trinco tentarTrinco(int descritor, bool exclusivo) {
    if (pedirTrinco(descritor, static_cast<short>(exclusivo ? F_WRLCK : F_RDLCK)) == 0) return Trinco::Tem;
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? Trinco::Ocupado : Trinco::SemSuporte;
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

long milissegundosDesde(const timespec& inicio) {
    timespec agora{};
    clock_gettime(CLOCK_MONOTONIC, &agora);
    return (agora.tv_sec - inicio.tv_sec) * 1000L + (agora.tv_nsec - inicio.tv_nsec) / 1000000L;
}

}  // namespace

// ------------------------------------------------------------- the opening

namespace {
long long tamanhoDe(int descritor);
}  // namespace

int abrirParaLer(const char* caminho) {
    Resposta resposta;
    return pedir(caminho, Pedido::AbrirParaLer, -1, resposta);
}

void abrirParaAcrescentar(const char* caminho, FicheiroAberto& aberto) {
    Resposta resposta;
    aberto.descritor = pedir(caminho, Pedido::AbrirParaAcrescentar, -1, resposta);
    aberto.legivel = resposta.legivel;
    aberto.trinco = Trinco::SemSuporte;
    aberto.criado = resposta.criado;
    aberto.tamanho = 0;
    aberto.nome = caminho;
    if (aberto.descritor < 0) return;
    // Under the lock, no other game is between its look at the last byte
    // and its append, nor cutting back a torn line of its own; the length
    // is taken once the lock is had.
    aberto.trinco = trancar(aberto.descritor, true);
    aberto.tamanho = tamanhoDe(aberto.descritor);
    if (aberto.tamanho < 0) fecharParaAcrescentar(aberto, false);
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

// The file's length, from the descriptor alone; -1 if it cannot be told.
long long tamanhoDe(int descritor) { return static_cast<long long>(lseek(descritor, 0, SEEK_END)); }

}  // namespace

// ----------------------------------------------------- the durable append

namespace {
void cortarSeTerminaCom(const FicheiroAberto& aberto, const char* dados, long tamanho);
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

void fecharParaAcrescentar(FicheiroAberto& aberto, bool gravado) {
    // Another game that holds the lock of a file this one made is about to
    // write in it.
    Resposta resposta;
    if (!gravado && aberto.criado && aberto.trinco != Trinco::Ocupado)
        (void)pedir(aberto.nome, Pedido::RemoverCriado, aberto.descritor, resposta);
    close(aberto.descritor);
    aberto.descritor = -1;
    aberto.trinco = Trinco::SemSuporte;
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
