// The console reader on arbitrary input, split into reads of sizes the
// fuzzer picks: every read ends, takes what the model says and never writes
// past the buffer it is given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "comum.h"
#include "consola.h"

namespace {

bool ehEspaco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Bytes not yet taken by the reader, from the source and the buffer both.
std::size_t porLer(const ConsolaDoFuzzer& consola) {
    return consola.fonte.restante +
           static_cast<std::size_t>(consola.entrada->fim - consola.entrada->inicio);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho < 3) return 0;
    // The first two bytes choose the reads and the word buffer's size.
    const unsigned passos = dados[0];
    const std::size_t capacidade = 1 + dados[1] % 64;
    ConsolaDoFuzzer consola(dados + 2, tamanho - 2);
    Entrada& entrada = *consola.entrada;

    char palavra[64 + 1];
    for (int i = 0;; ++i) {
        const std::size_t antes = porLer(consola);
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
        if (lida == Leitura::Fim) {
            exigir(porLer(consola) == 0);
            break;
        }
        // A failed number leaves the input where it was; a word always moves on.
        if (lida == Leitura::Falhou) descartarPalavra(entrada);
        exigir(porLer(consola) < antes);
    }
    return 0;
}
