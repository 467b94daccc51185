// QUIMBERLOSTAN: hunt the computer's ten hidden ships in 50 shots.
#include <cstdint>
#include <ctime>

#include "jogo.h"
#include "menu.h"
#include "scores.h"
#include "sistema.h"

namespace {

// The player's input, standard input. The game confines itself just
// before its first read: nothing it has done by then came from anyone, and
// the menu is already on the screen while it does.
long doJogador(void*, char* destino, long capacidade) {
    static bool confinado = false;
    if (!confinado) {
        confinado = true;
        confinar(FICHEIRO_DAS_PONTUACOES);
    }
    return lerDescritor(0, destino, capacidade);
}

}  // namespace

int main() {
    prepararProcesso();
    semearGerador(static_cast<std::uint32_t>(std::time(nullptr)));
    abrirEntrada(entradaPadrao, doJogador, nullptr, &saidaPadrao);
    const int estado = executarMenu(entradaPadrao, saidaPadrao);
    terminarProcesso();
    return estado;
}
