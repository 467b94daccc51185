// QUIMBERLOSTAN: hunt the computer's ten hidden ships in 50 shots.
#include <cstdint>
#include <ctime>

#include "jogo.h"
#include "menu.h"
#include "scores.h"
#include "sistema.h"

int main() {
    prepararProcesso();
    confinar(FICHEIRO_DAS_PONTUACOES);
    semearGerador(static_cast<std::uint32_t>(std::time(nullptr)));
    const int estado = executarMenu(entradaPadrao, saidaPadrao);
    terminarProcesso();
    return estado;
}
