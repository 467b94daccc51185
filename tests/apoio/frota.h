// The game's fleet for a seed, and its cells, for the tests of its modules.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jogo.h"

namespace apoio {

using Celula = std::pair<int, int>;  // (linha, coluna)

// A board and the fleet on it.
struct Mesa {
    Tabuleiro tabuleiro;
    Navio frota[NUM_NAVIOS];
};

// The fleet a match started right after semearGerador(semente) will face.
Mesa frotaDaSemente(std::uint32_t semente);

std::vector<Celula> celulasDe(const Navio& navio);
// Every ship cell, ship after ship in fleet order.
std::vector<Celula> celulasDosNavios(const Mesa& mesa);
// The sea cells, row by row.
std::vector<Celula> celulasDeMar(const Tabuleiro& tabuleiro);
// The cells typed as shots, one "linha coluna" line each.
std::string comoTiros(const std::vector<Celula>& celulas);

}  // namespace apoio
