// The game's console: one reader (Entrada) and one writer (Saida), each a
// plain record with a fixed buffer over a source (Fonte) or a sink
// (Sumidouro) of bytes.
//
// Input is taken as a stream of characters, not lines: a read skips white
// space, takes what it needs and leaves the rest for the next read. Every
// look-ahead happens inside the reader's own buffer, so nothing is ever given
// back to the source, and what a read finds never depends on how the source
// split its bytes.
//
// Output waits in the writer's buffer until the game is about to wait for
// input (the reader sends the writer tied to it before asking its source for
// more), until the buffer is full, or until enviar is called.
#pragma once

#include <cstddef>
#include <cstring>

constexpr long TAM_BUFFER_ENTRADA = 16384;
constexpr long TAM_BUFFER_SAIDA = 32768;

// A source: puts up to capacidade bytes in destino and says how many; 0 once
// the input has ended, -1 on an error, which the reader takes as the end.
using Fonte = long (*)(void* origem, char* destino, long capacidade);

// A sink: writes all tamanho bytes, or as many as it can.
using Sumidouro = void (*)(void* alvo, const char* dados, long tamanho);

struct Saida {
    Sumidouro escrever;  // where the buffer goes; none: standard output
    void* alvo;          // handed to escrever
    long usados;         // bytes waiting in buffer
    char buffer[TAM_BUFFER_SAIDA];
};

struct Entrada {
    Fonte ler;      // where the bytes come from; none: standard input, tied to standard output
    void* origem;   // handed to ler
    Saida* ligada;  // sent before every call to ler, so a prompt shows before the wait
    long inicio;    // first unread byte in buffer
    long fim;       // one past the last byte read into buffer
    bool acabou;    // the source has ended or failed and is not asked again
    char buffer[TAM_BUFFER_ENTRADA];
};

// Standard input and output. Reading standard input first sends standard output.
extern Entrada entradaPadrao;
extern Saida saidaPadrao;

// Points the records at a source or a sink; nothing is read or written yet.
void abrirEntrada(Entrada& entrada, Fonte ler, void* origem, Saida* ligada);
void abrirSaida(Saida& saida, Sumidouro escrever, void* alvo);

// Bytes in memory as a source, handed out at most porLeitura at a time
// (any number if porLeitura is 0).
struct Memoria {
    const char* dados;  // what is left to hand out
    long restante;      // how many bytes that is
    long porLeitura;
};
void abrirEntradaMemoria(Entrada& entrada, Memoria& memoria, Saida* ligada);

// What one read found.
enum class Leitura {
    Ok,      // the value was read
    Falhou,  // no value here; the offending characters are still unread
    Fim,     // the input ended before anything but white space
};

// Reads a number: white space, an optional sign, then decimal digits. Every
// digit is consumed; a value beyond int's range is clamped to INT_MIN or
// INT_MAX rather than wrapped.
Leitura lerNumero(Entrada& entrada, int& valor);

// Reads one word, a run of non-white-space characters, into buffer. It keeps
// the first capacidade - 1 bytes and a terminator, and consumes and drops the
// rest of the word, so a long word never spills into the next read. A UTF-8
// character split by that cut is dropped whole.
Leitura lerPalavra(Entrada& entrada, char* buffer, std::size_t capacidade);

// Reads one word and throws it away.
Leitura descartarPalavra(Entrada& entrada);

// Output into the writer's buffer. Inline, so that what fits is a copy,
// and a literal's length is known when compiled.
void escreverAosBocados(Saida& saida, const char* dados, long tamanho);  // sending full buffers
inline void escreverBytes(Saida& saida, const char* dados, long tamanho) {
    if (tamanho > TAM_BUFFER_SAIDA - saida.usados) {
        escreverAosBocados(saida, dados, tamanho);
        return;
    }
    std::memcpy(saida.buffer + saida.usados, dados, static_cast<std::size_t>(tamanho));
    saida.usados += tamanho;
}
inline void escreverTexto(Saida& saida, const char* texto) {  // up to its terminator
    escreverBytes(saida, texto, static_cast<long>(std::strlen(texto)));
}
void escreverNumero(Saida& saida, int valor);  // in decimal

// Sends what waits in the buffer to the sink.
void enviar(Saida& saida);
