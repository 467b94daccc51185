// What the fuzz targets share.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "consola.h"

// A broken promise stops the run, and libFuzzer keeps the input.
inline void exigir(bool condicao) {
    if (!condicao) std::abort();
}

// The whole of scores.txt as it is now; empty if there is none.
inline std::string lerScores() {
    std::ifstream ficheiro("scores.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(ficheiro), std::istreambuf_iterator<char>()};
}

// The game writes scores.txt where it runs: give it a folder of its own
// inside the run's folder.
inline void entrarNaPastaDeTrabalho() {
    mkdir("trabalho", 0700);
    exigir(chdir("trabalho") == 0);
}

// A source that hands out the input in pieces whose sizes the fuzzer picks:
// each byte of tamanhos is one read's size, 1 to 16 (cycling when used up).
struct EmPedacos {
    const std::uint8_t* dados;
    std::size_t restante;
    const std::uint8_t* tamanhos;
    std::size_t quantosTamanhos;
    std::size_t proximo = 0;
};

inline long lerEmPedacos(void* origem, char* destino, long capacidade) {
    EmPedacos& fonte = *static_cast<EmPedacos*>(origem);
    std::size_t n = 1 + (fonte.quantosTamanhos == 0
                             ? 15
                             : fonte.tamanhos[fonte.proximo++ % fonte.quantosTamanhos] % 16);
    if (n > fonte.restante) n = fonte.restante;
    if (n > static_cast<std::size_t>(capacidade)) n = static_cast<std::size_t>(capacidade);
    for (std::size_t i = 0; i < n; ++i) destino[i] = static_cast<char>(fonte.dados[i]);
    fonte.dados += n;
    fonte.restante -= n;
    return static_cast<long>(n);
}

inline void guardarEmString(void* alvo, const char* dados, long tamanho) {
    static_cast<std::string*>(alvo)->append(dados, static_cast<std::size_t>(tamanho));
}

// A console over the fuzzer's bytes: the first byte says how many of the
// following are piece sizes; the rest is the input. Output goes to texto.
struct ConsolaDoFuzzer {
    EmPedacos fonte{};
    std::string texto;
    std::unique_ptr<Entrada> entrada = std::make_unique<Entrada>();
    std::unique_ptr<Saida> saida = std::make_unique<Saida>();

    ConsolaDoFuzzer(const std::uint8_t* dados, std::size_t tamanho) {
        const std::size_t quantos = tamanho == 0 ? 0 : dados[0] % 32;
        const std::size_t cabecalho = tamanho == 0 ? 0 : 1 + quantos < tamanho ? 1 + quantos : tamanho;
        fonte = EmPedacos{dados + cabecalho, tamanho - cabecalho, dados + (tamanho ? 1 : 0),
                          cabecalho == 0 ? 0 : cabecalho - 1};
        abrirSaida(*saida, guardarEmString, &texto);
        abrirEntrada(*entrada, lerEmPedacos, &fonte, saida.get());
    }
};
