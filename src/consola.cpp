#include "consola.h"

#include <climits>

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

// Skips white space; false when the input ends first. Characters are taken
// through the stream, never its buffer directly: the stream turns a failed
// read (a folder where a file was expected) into the end of the input.
bool saltarEspacos(std::istream& entrada) {
    for (;;) {
        const int c = entrada.peek();
        if (ehFim(c)) return false;
        if (!ehEspaco(c)) return true;
        entrada.get();
    }
}

}  // namespace

Leitura lerNumero(std::istream& entrada, int& valor) {
    if (!saltarEspacos(entrada)) return Leitura::Fim;

    bool negativo = false;
    int c = entrada.peek();
    if (c == '+' || c == '-') {
        entrada.get();
        if (!ehDigito(entrada.peek())) {
            // The sign belongs to whatever word follows: put it back.
            entrada.unget();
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
    while (ehDigito(c = entrada.peek())) {
        if (acumulado < limite) {
            acumulado = acumulado * 10 + (c - '0');
            if (acumulado > limite) acumulado = limite;
        }
        entrada.get();
    }
    valor = static_cast<int>(negativo ? -acumulado : acumulado);
    return Leitura::Ok;
}

Leitura lerPalavra(std::istream& entrada, char* buffer, std::size_t capacidade) {
    if (!saltarEspacos(entrada)) return Leitura::Fim;

    std::size_t tamanho = 0;
    for (int c = entrada.peek(); !ehFim(c) && !ehEspaco(c); c = entrada.peek()) {
        if (tamanho + 1 < capacidade) buffer[tamanho++] = Tracos::to_char_type(c);
        entrada.get();
    }
    if (capacidade > 0) buffer[tamanho] = '\0';
    return Leitura::Ok;
}

Leitura descartarPalavra(std::istream& entrada) {
    return lerPalavra(entrada, nullptr, 0);
}
