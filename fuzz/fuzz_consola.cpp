// The console reader on arbitrary input: every read ends, takes what the
// model says and never writes past the buffer it is given.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "comum.h"
#include "consola.h"

namespace {

bool ehEspaco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho < 2) return 0;
    // The first two bytes choose the reads and the word buffer's size.
    const unsigned passos = dados[0];
    const std::size_t capacidade = 1 + dados[1] % 64;
    std::istringstream entrada(std::string(reinterpret_cast<const char*>(dados) + 2, tamanho - 2));

    char palavra[64 + 1];
    for (int i = 0;; ++i) {
        const auto antes = entrada.tellg();
        Leitura lida;
        if (((passos >> (i % 8)) & 1) != 0) {
            int valor = 0;
            lida = lerNumero(entrada, valor);
        } else {
            palavra[capacidade] = '#';
            lida = lerPalavra(entrada, palavra, capacidade);
            exigir(palavra[capacidade] == '#');
            if (lida == Leitura::Ok) {
                const std::string lido(palavra);
                exigir(lido.size() < capacidade);
                for (char c : lido) exigir(!ehEspaco(c));
            }
        }
        if (lida == Leitura::Fim) break;
        // A failed number leaves the stream where it was; a word always moves on.
        if (lida == Leitura::Falhou) descartarPalavra(entrada);
        exigir(entrada.tellg() == -1 || entrada.tellg() > antes);
    }
    return 0;
}
