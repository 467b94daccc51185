#include "consola.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstring>

#include "sistema.h"
#include "utf8.h"

namespace {

long lerDaMemoria(void* origem, char* destino, long capacidade) {
    Memoria& memoria = *static_cast<Memoria*>(origem);
    long n = memoria.restante < capacidade ? memoria.restante : capacidade;
    if (memoria.porLeitura > 0 && n > memoria.porLeitura) n = memoria.porLeitura;
    std::memcpy(destino, memoria.dados, static_cast<std::size_t>(n));
    memoria.dados += n;
    memoria.restante -= n;
    return n;
}

constexpr int FIM = -1;

// Makes more than distancia unread bytes available, if the source has them.
// What is left unread moves to the front of the buffer first, so a
// look-ahead always fits.
bool garantir(Entrada& entrada, long distancia) {
    while (entrada.fim - entrada.inicio <= distancia) {
        if (entrada.acabou) return false;
        if (entrada.inicio > 0) {
            entrada.fim -= entrada.inicio;
            std::memmove(entrada.buffer, entrada.buffer + entrada.inicio,
                         static_cast<std::size_t>(entrada.fim));
            entrada.inicio = 0;
        }
        // About to ask the source, which may wait for the player: the
        // prompt must be on screen by then.
        Saida* const ligada = entrada.ler == nullptr ? &saidaPadrao : entrada.ligada;
        if (ligada != nullptr) enviar(*ligada);
        const long livres = TAM_BUFFER_ENTRADA - entrada.fim;
        const long lidos = entrada.ler != nullptr ? entrada.ler(entrada.origem, entrada.buffer + entrada.fim, livres)
                                                  : lerDescritor(0, entrada.buffer + entrada.fim, livres);
        if (lidos <= 0 || lidos > livres)
            entrada.acabou = true;
        else
            entrada.fim += lidos;
    }
    return true;
}

// Whether an unread byte is there, asking the source only when the buffer
// has none: the common case costs one comparison.
inline bool haMais(Entrada& entrada) { return entrada.inicio < entrada.fim || garantir(entrada, 0); }

// The byte distancia places ahead of the next unread one, or FIM.
int espreitar(Entrada& entrada, long distancia = 0) {
    if (entrada.fim - entrada.inicio <= distancia && !garantir(entrada, distancia)) return FIM;
    return static_cast<unsigned char>(entrada.buffer[entrada.inicio + distancia]);
}

// White space as the C locale knows it, as a table for the loops that scan
// the buffer. A NUL byte is none: typed, it is part of a word.
constexpr std::array<bool, 256> ESPACOS = [] {
    std::array<bool, 256> espaco{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) espaco[c] = true;
    return espaco;
}();

bool eDigito(int c) { return c >= '0' && c <= '9'; }

// The unread byte at posicao of the buffer.
int byteEm(const Entrada& entrada, long posicao) {
    return static_cast<unsigned char>(entrada.buffer[posicao]);
}

// Skips white space; false when the input ends first. Inline for its
// common case, a byte of it or none before more in the buffer.
bool saltarMaisEspacos(Entrada& entrada);
inline bool saltarEspacos(Entrada& entrada) {
    if (entrada.inicio + 1 < entrada.fim) {
        if (!ESPACOS[byteEm(entrada, entrada.inicio)]) return true;
        if (!ESPACOS[byteEm(entrada, entrada.inicio + 1)]) {
            ++entrada.inicio;
            return true;
        }
    }
    return saltarMaisEspacos(entrada);
}

bool saltarMaisEspacos(Entrada& entrada) {
    for (;;) {
        while (entrada.inicio < entrada.fim && ESPACOS[byteEm(entrada, entrada.inicio)])
            ++entrada.inicio;
        if (entrada.inicio < entrada.fim) return true;
        if (!haMais(entrada)) return false;
    }
}

}  // namespace

// All zeros, so the executable carries none of their 32 KiB: a record with
// no sink writes standard output, and one with no source reads standard
// input, tied to standard output.
Saida saidaPadrao{};
Entrada entradaPadrao{};

void abrirEntrada(Entrada& entrada, Fonte ler, void* origem, Saida* ligada) {
    entrada.ler = ler;
    entrada.origem = origem;
    entrada.ligada = ligada;
    entrada.inicio = 0;
    entrada.fim = 0;
    entrada.acabou = false;
}

void abrirSaida(Saida& saida, Sumidouro escrever, void* alvo) {
    saida.escrever = escrever;
    saida.alvo = alvo;
    saida.usados = 0;
}

void abrirEntradaMemoria(Entrada& entrada, Memoria& memoria, Saida* ligada) {
    abrirEntrada(entrada, lerDaMemoria, &memoria, ligada);
}

Leitura lerNumero(Entrada& entrada, int& valor) {
    if (!saltarEspacos(entrada)) return Leitura::Fim;

    bool negativo = false;
    const int c = byteEm(entrada, entrada.inicio);  // saltarEspacos left one unread
    if (c == '+' || c == '-') {
        // The sign is taken only with a digit after it; otherwise it stays
        // unread and belongs to whatever word follows.
        if (!eDigito(espreitar(entrada, 1))) return Leitura::Falhou;
        negativo = (c == '-');
        ++entrada.inicio;
    } else if (!eDigito(c)) {
        return Leitura::Falhou;
    }

    // Accumulate in a wider type, never past the limit, so that any number
    // of digits is consumed without overflow: the digits run until a byte
    // that is none, across as many refills of the buffer as it takes.
    const long long limite = negativo ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long acumulado = 0;
    while (haMais(entrada)) {
        long i = entrada.inicio;
        const long fim = entrada.fim;
        for (int d; i < fim && eDigito(d = byteEm(entrada, i)); ++i) {
            acumulado = acumulado * 10 + (d - '0');
            if (acumulado > limite) acumulado = limite;
        }
        entrada.inicio = i;
        if (i < fim) break;
    }
    valor = static_cast<int>(negativo ? -acumulado : acumulado);
    return Leitura::Ok;
}

Leitura lerPalavra(Entrada& entrada, char* buffer, std::size_t capacidade) {
    if (!saltarEspacos(entrada)) return Leitura::Fim;

    std::size_t tamanho = 0;
    const std::size_t cabem = capacidade > 0 ? capacidade - 1 : 0;
    int primeiroDeitadoFora = FIM;
    // The word runs until white space or the end of the input, across as
    // many refills of the buffer as it takes.
    while (haMais(entrada)) {
        const long inicio = entrada.inicio, fimDoLido = entrada.fim;
        // Copied as it is scanned, while it fits: most words are short.
        const long cabeAte = inicio + static_cast<long>(cabem - tamanho) < fimDoLido
                                 ? inicio + static_cast<long>(cabem - tamanho)
                                 : fimDoLido;
        long fim = inicio;
        char* destino = buffer + tamanho;
        for (int c; fim < cabeAte && !ESPACOS[c = byteEm(entrada, fim)]; ++fim) *destino++ = static_cast<char>(c);
        tamanho += static_cast<std::size_t>(fim - inicio);
        if (fim < fimDoLido && !ESPACOS[byteEm(entrada, fim)]) {  // what does not fit is dropped
            if (primeiroDeitadoFora == FIM) primeiroDeitadoFora = byteEm(entrada, fim);
            while (fim < fimDoLido && !ESPACOS[byteEm(entrada, fim)]) ++fim;
        }
        entrada.inicio = fim;
        if (fim < fimDoLido) break;  // white space: the word has ended
    }
    if (capacidade == 0) return Leitura::Ok;
    if (primeiroDeitadoFora != FIM) tamanho = semCaractereCortado(buffer, tamanho, primeiroDeitadoFora);
    buffer[tamanho] = '\0';
    return Leitura::Ok;
}

Leitura descartarPalavra(Entrada& entrada) { return lerPalavra(entrada, nullptr, 0); }

void escreverAosBocados(Saida& saida, const char* dados, long tamanho) {
    while (tamanho > 0) {
        if (saida.usados == TAM_BUFFER_SAIDA) enviar(saida);
        const long livres = TAM_BUFFER_SAIDA - saida.usados;
        const long parte = tamanho < livres ? tamanho : livres;
        std::memcpy(saida.buffer + saida.usados, dados, static_cast<std::size_t>(parte));
        saida.usados += parte;
        dados += parte;
        tamanho -= parte;
    }
}

void escreverNumero(Saida& saida, int valor) {
    char algarismos[16];
    const auto fim = std::to_chars(algarismos, algarismos + sizeof algarismos, valor).ptr;
    escreverBytes(saida, algarismos, fim - algarismos);
}

void enviar(Saida& saida) {
    if (saida.usados == 0) return;
    if (saida.escrever != nullptr)
        saida.escrever(saida.alvo, saida.buffer, saida.usados);
    else
        escreverDescritor(1, saida.buffer, saida.usados);
    saida.usados = 0;
}
