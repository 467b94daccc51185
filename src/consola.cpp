#include "consola.h"

#include <climits>
#include <streambuf>

namespace {

using Tracos = std::char_traits<char>;

// White space as the C locale knows it. A NUL byte also separates words, so a
// name can never hold one and be cut short when it is written to the file.
bool ehEspaco(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r' || c == '\0';
}

bool ehDigito(int c) { return c >= '0' && c <= '9'; }

bool ehFim(int c) { return c == Tracos::eof(); }

// Skips white space; false when the input ends first.
bool saltarEspacos(std::streambuf& origem) {
    for (;;) {
        const int c = origem.sgetc();
        if (ehFim(c)) return false;
        if (!ehEspaco(c)) return true;
        origem.sbumpc();
    }
}

}  // namespace

Leitura lerNumero(std::istream& entrada, int& valor) {
    std::streambuf& origem = *entrada.rdbuf();
    if (!saltarEspacos(origem)) return Leitura::Fim;

    bool negativo = false;
    int c = origem.sgetc();
    if (c == '+' || c == '-') {
        origem.sbumpc();
        if (!ehDigito(origem.sgetc())) {
            // The sign belongs to whatever word follows: put it back.
            origem.sungetc();
            return Leitura::Falhou;
        }
        negativo = (c == '-');
    } else if (!ehDigito(c)) {
        return Leitura::Falhou;
    }

    // Accumulate in a wider type and stop growing at the limit, so that any
    // number of digits is consumed without overflow.
    const long long limite = negativo ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long acumulado = 0;
    while (ehDigito(c = origem.sgetc())) {
        if (acumulado < limite) {
            acumulado = acumulado * 10 + (c - '0');
            if (acumulado > limite) acumulado = limite;
        }
        origem.sbumpc();
    }
    valor = static_cast<int>(negativo ? -acumulado : acumulado);
    return Leitura::Ok;
}

Leitura lerPalavra(std::istream& entrada, char* buffer, std::size_t capacidade) {
    std::streambuf& origem = *entrada.rdbuf();
    if (!saltarEspacos(origem)) return Leitura::Fim;

    std::size_t tamanho = 0;
    for (int c = origem.sgetc(); !ehFim(c) && !ehEspaco(c); c = origem.sgetc()) {
        if (tamanho + 1 < capacidade) buffer[tamanho++] = Tracos::to_char_type(c);
        origem.sbumpc();
    }
    if (capacidade > 0) buffer[tamanho] = '\0';
    return Leitura::Ok;
}

Leitura descartarPalavra(std::istream& entrada) {
    return lerPalavra(entrada, nullptr, 0);
}
