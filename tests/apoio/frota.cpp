/*
 * Rebuilds the fleet a seed gives by running the game's own seeding and placement, then turns the
 * board into lists of cells and those into typed shots. One script aims at every ship cell, the
 * other at sea alone. Both fit only a match played from the same seed.
 */
#include "frota.h"

#include "apoio.h"

namespace apoio {

std::string linhaDeEstado(int tiros, int afundados) {
    return TIROS + std::to_string(tiros) + "/" + std::to_string(MAX_TIROS) + AFUNDADOS + std::to_string(afundados) +
           "/" + std::to_string(NUM_NAVIOS) + "\n";
}

std::string afundado(int tamanho) { return AFUNDADO + std::to_string(tamanho) + AFUNDADO_FIM; }

Mesa frotaDaSemente(std::uint32_t semente) {
    // Must come before the placement, which draws on the seeded generator.
    semearGerador(semente);
    Mesa mesa;
    inicializarTabuleiro(mesa.tabuleiro);
    colocarFrotaAleatoria(mesa.tabuleiro, mesa.frota);
    return mesa;
}

std::vector<Celula> celulasDe(const Navio& navio) {
    std::vector<Celula> celulas;
    // Orientation 1 runs along the row: size 3 at (2,4) gives (2,4), (2,5), (2,6); any other value
    // runs down the column.
    for (int i = 0; i < navio.tamanho; ++i)
        celulas.push_back(navio.orientacao == 1 ? Celula{navio.linha, navio.coluna + i}
                                                : Celula{navio.linha + i, navio.coluna});
    return celulas;
}

std::vector<Celula> celulasDosNavios(const Mesa& mesa) {
    std::vector<Celula> celulas;
    for (const Navio& navio : mesa.frota)
        for (Celula c : celulasDe(navio)) celulas.push_back(c);
    return celulas;
}

std::vector<Celula> celulasDeMar(const Tabuleiro& tabuleiro) {
    std::vector<Celula> mar;
    for (int l = 0; l < TAM_TABULEIRO; ++l)
        for (int c = 0; c < TAM_TABULEIRO; ++c)
            if (tabuleiro.celula[l][c] == MAR) mar.push_back({l, c});
    return mar;
}

std::string comoTiros(const std::vector<Celula>& celulas) {
    std::string texto;
    for (auto [l, c] : celulas) texto += std::to_string(l) + " " + std::to_string(c) + "\n";
    return texto;
}

std::string tirosVencedores(std::uint32_t semente) {
    return comoTiros(celulasDosNavios(frotaDaSemente(semente)));
}

std::string tirosFalhados(std::uint32_t semente) {
    std::vector<Celula> mar = celulasDeMar(frotaDaSemente(semente).tabuleiro);
    // Keeps the first MAX_TIROS sea cells, row by row; with fewer, resize would pad with (0,0).
    mar.resize(MAX_TIROS);
    return comoTiros(mar);
}

}  // namespace apoio
