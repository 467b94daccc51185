#include "utf8.h"

namespace {

// A byte that carries on a character rather than begins one.
bool deContinuacao(int byte) { return (byte & 0xC0) == 0x80; }

// How many bytes a character that begins with this byte has; 0 for a byte
// that begins none.
int comprimentoPeloPrimeiro(int byte) {
    if (byte < 0x80) return 1;
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 0;  // a continuation byte, C0 and C1 (always overlong), F5 to FF
}

struct Intervalo {
    char32_t de, ate;
};

// clang-format off
// Made by scripts/tabelas_unicode.py from Unicode 15.0.0: edit that, not these.

// Shown as blank or as nothing, obeyed by the terminal, or reordering what follows.
constexpr Intervalo DISFARCES[] = {
    {0x0000, 0x0020}, {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x0600, 0x0605},
    {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2},
    {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x206F}, {0x2800, 0x2800}, {0x3000, 0x3000}, {0x3164, 0x3164},
    {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB},
    {0xFFFE, 0xFFFF}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF},
    {0x3FFFE, 0x3FFFF}, {0x4FFFE, 0x4FFFF}, {0x5FFFE, 0x5FFFF}, {0x6FFFE, 0x6FFFF},
    {0x7FFFE, 0x7FFFF}, {0x8FFFE, 0x8FFFF}, {0x9FFFE, 0x9FFFF}, {0xAFFFE, 0xAFFFF},
    {0xBFFFE, 0xBFFFF}, {0xCFFFE, 0xCFFFF}, {0xDFFFE, 0xE0FFF}, {0xEFFFE, 0xEFFFF},
    {0xFFFFE, 0xFFFFF}, {0x10FFFE, 0x10FFFF},
};

// Right to left: Bidi_Class R or AL (unassigned ones included), or a right-to-left block.
constexpr Intervalo DIREITA[] = {
    {0x0590, 0x08FF}, {0x200F, 0x200F}, {0xFB1D, 0xFB1D}, {0xFB1F, 0xFB28}, {0xFB2A, 0xFDFF},
    {0xFE70, 0xFEFF}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF},
};
// End of the tables made by scripts/tabelas_unicode.py.
// clang-format on

// Whether the code point lies in one of the sorted, disjoint intervals.
template <std::size_t N>
bool naTabela(const Intervalo (&tabela)[N], char32_t codigo) {
    std::size_t de = 0, ate = N;
    while (de < ate) {
        const std::size_t meio = de + (ate - de) / 2;
        if (codigo < tabela[meio].de)
            ate = meio;
        else if (codigo > tabela[meio].ate)
            de = meio + 1;
        else
            return true;
    }
    return false;
}

}  // namespace

int decodificar(const unsigned char* texto, std::size_t tamanho, char32_t& codigo) {
    if (tamanho == 0) return 0;
    const int primeiro = texto[0];
    const int comprimento = comprimentoPeloPrimeiro(primeiro);
    if (comprimento == 0 || static_cast<std::size_t>(comprimento) > tamanho) return 0;
    if (comprimento == 1) {
        codigo = static_cast<char32_t>(primeiro);
        return 1;
    }
    char32_t valor = static_cast<char32_t>(primeiro & (0x7F >> comprimento));
    for (int i = 1; i < comprimento; ++i) {
        if (!deContinuacao(texto[i])) return 0;
        valor = (valor << 6) | static_cast<char32_t>(texto[i] & 0x3F);
    }
    constexpr char32_t MENOR[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valor < MENOR[comprimento] || valor > 0x10FFFF || (valor >= 0xD800 && valor <= 0xDFFF)) return 0;
    codigo = valor;
    return comprimento;
}

bool disfarcado(char32_t codigo) { return naTabela(DISFARCES, codigo); }

bool daDireitaParaAEsquerda(char32_t codigo) { return naTabela(DIREITA, codigo); }

std::size_t semCaractereCortado(const char* palavra, std::size_t tamanho, int primeiroDeitadoFora) {
    if (!deContinuacao(primeiroDeitadoFora)) return tamanho;
    // Back over the kept continuation bytes to the character's first byte.
    std::size_t inicio = tamanho;
    while (inicio > 0 && tamanho - inicio < 3 && deContinuacao(static_cast<unsigned char>(palavra[inicio - 1])))
        --inicio;
    if (inicio == 0) return tamanho;
    const int primeiro = static_cast<unsigned char>(palavra[inicio - 1]);
    const std::size_t comprimento = static_cast<std::size_t>(comprimentoPeloPrimeiro(primeiro));
    const std::size_t guardados = tamanho - (inicio - 1);
    return comprimento > 1 && guardados < comprimento ? inicio - 1 : tamanho;
}
