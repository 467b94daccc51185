#include "utf8.h"

namespace {

bool continua(int byte) { return (byte & 0xC0) == 0x80; }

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

// Shown as blank or as nothing, or reordering what follows.
constexpr Intervalo DISFARCES[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F},  // C0, DEL, C1
    {0x00A0, 0x00A0}, {0x00AD, 0x00AD},  // no-break space, soft hyphen
    {0x061C, 0x061C},                    // Arabic letter mark
    {0x1680, 0x1680},                    // Ogham space mark
    {0x2000, 0x200F},                    // spaces, zero widths, LRM, RLM
    {0x2028, 0x202F},                    // separators, embeddings and overrides, narrow space
    {0x205F, 0x2064},                    // medium space, word joiner, invisible operators
    {0x2066, 0x2069},                    // isolates
    {0x3000, 0x3000},                    // ideographic space
    {0xFEFF, 0xFEFF},                    // zero-width no-break space
};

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
        if (!continua(texto[i])) return 0;
        valor = (valor << 6) | static_cast<char32_t>(texto[i] & 0x3F);
    }
    constexpr char32_t MENOR[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valor < MENOR[comprimento] || valor > 0x10FFFF || (valor >= 0xD800 && valor <= 0xDFFF)) return 0;
    codigo = valor;
    return comprimento;
}

bool disfarcado(char32_t codigo) {
    for (const Intervalo& i : DISFARCES)
        if (codigo >= i.de && codigo <= i.ate) return true;
    return false;
}

std::size_t semCaractereCortado(const char* palavra, std::size_t tamanho, int primeiroDeitadoFora) {
    if (!continua(primeiroDeitadoFora)) return tamanho;
    // Back over the kept continuation bytes to the character's first byte.
    std::size_t inicio = tamanho;
    while (inicio > 0 && tamanho - inicio < 3 && continua(static_cast<unsigned char>(palavra[inicio - 1])))
        --inicio;
    if (inicio == 0) return tamanho;
    const int primeiro = static_cast<unsigned char>(palavra[inicio - 1]);
    const std::size_t comprimento = static_cast<std::size_t>(comprimentoPeloPrimeiro(primeiro));
    const std::size_t guardados = tamanho - (inicio - 1);
    return comprimento > 1 && guardados < comprimento ? inicio - 1 : tamanho;
}
