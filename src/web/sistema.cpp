// The operating system as a browser's page offers it. The page (pagina/)
// gives the game, as Module.plataforma, a console (its terminal and line
// discipline) and a store of files (IndexedDB, under Web Locks); each call
// here is one call to it. A call that must wait for the player, for the
// store or for a lock is suspended (Asyncify) until the browser answers.
#include <emscripten.h>

#include <ctime>

#include "sistema.h"

namespace {

// clang-format off
EM_ASYNC_JS(long, lerDaConsola, (char* destino, long capacidade), {
    return await Module.plataforma.consola.ler(HEAPU8, destino, capacidade);
});

// Waits, as a write to a tty does, while the terminal is behind.
EM_ASYNC_JS(void, escreverNaConsola, (const char* dados, long tamanho), {
    await Module.plataforma.consola.escrever(HEAPU8, dados, tamanho);
});

EM_JS(double, horaDoJogo, (), {
    return Module.plataforma.hora();
});

EM_ASYNC_JS(int, abrirNoArmazem, (const char* nome), {
    return await Module.plataforma.ficheiros.abrirParaLer(UTF8ToString(nome));
});

EM_JS(long, lerDoArmazem, (int descritor, char* destino, long capacidade), {
    return Module.plataforma.ficheiros.ler(HEAPU8, descritor, destino, capacidade);
});

EM_JS(double, saltarZeros, (int descritor), {
    return Module.plataforma.ficheiros.saltarZeros(descritor);
});

EM_JS(void, fecharNoArmazem, (int descritor), {
    Module.plataforma.ficheiros.fechar(descritor);
});

// Fills estado with the opening's lock (Trinco's order) and whether it
// makes the file, and tamanho with the file's length.
EM_ASYNC_JS(int, abrirParaAcrescentarNoArmazem, (const char* nome, long esperaMs, int* estado, double* tamanho), {
    return await Module.plataforma.ficheiros.abrirParaAcrescentar(HEAP32, HEAPF64, UTF8ToString(nome), esperaMs,
                                                                    estado, tamanho);
});

// The last byte of the file as the opening found it; -1 for none.
EM_JS(int, ultimoByteNoArmazem, (int descritor), {
    return Module.plataforma.ficheiros.ultimoByte(descritor);
});

EM_ASYNC_JS(int, acrescentarNoArmazem, (int descritor, const char* dados, long tamanho), {
    return await Module.plataforma.ficheiros.acrescentar(HEAPU8, descritor, dados, tamanho) ? 1 : 0;
});

EM_JS(void, fecharParaAcrescentarNoArmazem, (int descritor), {
    Module.plataforma.ficheiros.fecharParaAcrescentar(descritor);
});
// clang-format on

// Where the page writes each of its answers for an opening.
constexpr int TRINCO = 0, CRIADO = 1, ESTADOS = 2;

Trinco comoTrinco(int valor) {
    switch (valor) {
        case 0: return Trinco::Tem;
        case 1: return Trinco::Ocupado;
        default: return Trinco::SemSuporte;
    }
}

}  // namespace

// The game's clock: the page's ?hora=N for its tests, or the browser's.
extern "C" std::time_t time(std::time_t* agora) {
    const auto hora = static_cast<std::time_t>(horaDoJogo());
    if (agora != nullptr) *agora = hora;
    return hora;
}

// A page has no signals, no file-size limit, and no folder to keep open:
// each save is confirmed by the store itself. Nor does the game start
// anything it must end.
void prepararProcesso() {}
void terminarProcesso() {}

// The page has only the game and the terminal it writes to.
long lerDescritor(int descritor, char* destino, long capacidade) {
    return descritor == 0 ? lerDaConsola(destino, capacidade) : -1;
}

void escreverDescritor(int descritor, const char* dados, long tamanho) {
    if (descritor == 1 && tamanho > 0) escreverNaConsola(dados, tamanho);
}

int abrirParaLer(const char* caminho) { return abrirNoArmazem(caminho); }

long lerFicheiro(int descritor, char* destino, long capacidade) {
    return lerDoArmazem(descritor, destino, capacidade);
}

// The page's copy of a file has its zeros, not holes: they are passed over
// there, where they are.
long long saltarBuraco(int descritor, long long) { return static_cast<long long>(saltarZeros(descritor)); }

// A listing reads what one transaction of the store saw, which holds every
// save committed before it whole and none of those after: that copy needs
// no lock to be read from.
Trinco trancarParaLer(int) { return Trinco::Tem; }
void largar(int) {}

void fecharDescritor(int descritor) { fecharNoArmazem(descritor); }

void abrirParaAcrescentar(const char* caminho, FicheiroAberto& aberto) {
    int estado[ESTADOS] = {2, 0};
    double tamanho = 0;
    aberto.descritor = abrirParaAcrescentarNoArmazem(caminho, ESPERA_PELO_TRINCO_MS, estado, &tamanho);
    aberto.legivel = true;
    aberto.trinco = comoTrinco(estado[TRINCO]);
    aberto.criado = estado[CRIADO] != 0;
    aberto.tamanho = static_cast<long long>(tamanho);
    aberto.nome = caminho;
}

FimDoFicheiro comoTermina(const FicheiroAberto& aberto) {
    if (aberto.tamanho == 0) return FimDoFicheiro::Vazio;
    const int ultimo = ultimoByteNoArmazem(aberto.descritor);
    if (ultimo < 0) return FimDoFicheiro::Desconhecido;
    return ultimo == '\n' ? FimDoFicheiro::QuebraDeLinha : FimDoFicheiro::Outro;
}

// One transaction adds the line, and it is confirmed only once the browser
// says the transaction completed: nothing of a line that failed was ever
// stored, so there is nothing to cut back.
bool acrescentar(const FicheiroAberto& aberto, const char* dados, long tamanho) {
    return acrescentarNoArmazem(aberto.descritor, dados, tamanho) != 0;
}

// A file the opening made exists only once a line is in it: a save that
// failed leaves none behind.
void fecharParaAcrescentar(const FicheiroAberto& aberto, bool) { fecharParaAcrescentarNoArmazem(aberto.descritor); }

// The terminal shows UTF-8.
bool consolaEmUtf8() { return true; }
char32_t caractereDaConsola(unsigned char) { return 0; }
