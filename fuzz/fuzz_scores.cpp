// The score file on arbitrary contents: listing it never fails and shows no
// terminal controls, and a save leaves what was there untouched and adds one
// whole line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "comum.h"
#include "dialogo.h"
#include "scores.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A UTF-8 console, whatever the runner's locale: names beyond ASCII shown.
    setenv("LC_ALL", "C.UTF-8", 1);
    entrarNaPastaDeTrabalho();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string antes(reinterpret_cast<const char*>(dados), tamanho);
    {
        std::ofstream ficheiro("scores.txt", std::ios::binary | std::ios::trunc);
        ficheiro << antes;
    }
    ConsolaDoFuzzer consola(nullptr, 0);
    mostrarTopScores(*consola.saida);
    enviar(*consola.saida);
    const std::string& tabela = consola.texto;
    exigir(tabela.rfind(DIALOGO_CABECALHO, 0) == 0);
    exigir(lerScores() == antes);
    // Nothing in the table that a terminal would obey or that would fool
    // the eye: the table is well-formed UTF-8 throughout, and holds no
    // control but the line break, no bidirectional control, no invisible
    // character and no space but the plain one.
    exigir(semDisfarces(tabela));

    Jogador jogador{};
    std::strcpy(jogador.nome, "ana");
    jogador.pontos = 300;
    ConsolaDoFuzzer resposta(nullptr, 0);
    gravarPontuacao(jogador, *resposta.saida);
    enviar(*resposta.saida);
    exigir(resposta.texto == DIALOGO_GRAVADA);
    const bool quebra = !antes.empty() && antes.back() != '\n';
    exigir(lerScores() == antes + (quebra ? "\n" : "") + "ana 300\n");
    return 0;
}
