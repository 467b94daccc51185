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

// Whether texto is well-formed UTF-8 holding no character a table must not
// show: controls but the line break, bidirectional controls, characters that
// look like a space or like nothing. The exceptions are those a table row
// may hold: an isolate around a whole name ("  | " U+2068 ... U+2069 " | "),
// and a joiner between two visible characters beyond ASCII. Written apart
// from the game's own decoder, so that a fault there cannot hide itself.
inline bool semDisfarces(const std::string& texto) {
    static constexpr char32_t PROIBIDOS[][2] = {
        {0x00, 0x09}, {0x0B, 0x1F}, {0x7F, 0xA0}, {0xAD, 0xAD}, {0x34F, 0x34F}, {0x600, 0x605}, {0x61C, 0x61C}, {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F}, {0x2800, 0x2800}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xD800, 0xDFFF}, {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}, {0x10FFFE, 0x10FFFF}};
    std::u32string codigos;
    for (std::size_t i = 0; i < texto.size();) {
        const auto b = static_cast<unsigned char>(texto[i]);
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2
                                 : (b >> 4) == 14  ? 3
                                 : (b >> 3) == 30  ? 4
                                                   : 0;
        if (n == 0 || i + static_cast<std::size_t>(n) > texto.size()) return false;
        char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k) {
            const auto seguinte = static_cast<unsigned char>(texto[i + static_cast<std::size_t>(k)]);
            if ((seguinte & 0xC0) != 0x80) return false;
            c = (c << 6) | (seguinte & 0x3F);
        }
        const char32_t menor[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < menor[n] || c > 0x10FFFF) return false;
        codigos += c;
        i += static_cast<std::size_t>(n);
    }
    auto proibido = [](char32_t c) {
        for (const auto& p : PROIBIDOS)
            if (c >= p[0] && c <= p[1]) return true;
        return false;
    };
    auto letra = [&](std::size_t i) { return i < codigos.size() && codigos[i] >= 0x80 && !proibido(codigos[i]); };
    for (std::size_t i = 0; i < codigos.size(); ++i) {
        const char32_t c = codigos[i];
        if (!proibido(c)) continue;
        if (c == 0x2068 && i >= 4 && codigos.compare(i - 4, 4, U"  | ") == 0) continue;
        if (c == 0x2069 && codigos.compare(i + 1, 3, U" | ") == 0) continue;
        if ((c == 0x200C || c == 0x200D) && i > 0 && letra(i - 1) && letra(i + 1)) continue;
        return false;
    }
    return true;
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
        const std::size_t cabecalho = tamanho == 0 ? 0 : 1 + quantos < tamanho ? 1 + quantos
                                                                               : tamanho;
        fonte = EmPedacos{dados + cabecalho, tamanho - cabecalho, dados + (tamanho ? 1 : 0),
                          cabecalho == 0 ? 0 : cabecalho - 1};
        abrirSaida(*saida, guardarEmString, &texto);
        abrirEntrada(*entrada, lerEmPedacos, &fonte, saida.get());
    }
};
