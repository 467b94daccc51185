// A whole session driven by arbitrary standard input, split into reads of
// sizes the fuzzer picks, on a fixed seed: it always ends, and every line it
// leaves in scores.txt is a name and a score.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "comum.h"
#include "jogo.h"
#include "menu.h"

namespace {

// "name score": one word of 1 to 49 visible bytes, one space, an integer.
bool linhaValida(const std::string& linha) {
    const auto espaco = linha.find(' ');
    if (espaco == std::string::npos || espaco == 0 || espaco > 49) return false;
    for (std::size_t i = 0; i < espaco; ++i) {
        const char c = linha[i];
        if (c == '\0' || c == '\t' || c == '\v' || c == '\f' || c == '\r') return false;
    }
    const std::string numero = linha.substr(espaco + 1);
    if (numero.empty() || numero.size() > 5) return false;
    for (char c : numero)
        if (c < '0' || c > '9') return false;
    return std::stoi(numero) <= 1500;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    entrarNaPastaDeTrabalho();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    std::remove("scores.txt");
    semearGerador(1);
    ConsolaDoFuzzer consola(dados, tamanho);
    exigir(executarMenu(*consola.entrada, *consola.saida) == 0);
    exigir(consola.saida->usados == 0);  // everything was sent

    const std::string conteudo = lerScores();
    exigir(conteudo.empty() || conteudo.back() == '\n');
    std::istringstream linhas(conteudo);
    for (std::string linha; std::getline(linhas, linha);) exigir(linhaValida(linha));
    return 0;
}
