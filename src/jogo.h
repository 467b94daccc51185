// One match: the board, the computer's hidden fleet, the turns and the score.
#pragma once

#include <cstdint>

#include "consola.h"

constexpr int TAM_TABULEIRO = 10;  // side of the square board
constexpr int NUM_NAVIOS = 10;     // ships in the computer's fleet
constexpr int MAX_TIROS = 50;      // shots in one match

// Cell codes.
constexpr char MAR = '~';     // sea not shot at
constexpr char NAVIO = 'N';   // ship cell not hit
constexpr char AGUA = '*';    // shot that fell into the sea
constexpr char ACERTO = 'X';  // shot that hit a ship

// Ship lengths in placement order, longest first: 20 cells in all.
constexpr int tamanhosFrota[NUM_NAVIOS] = {4, 3, 3, 2, 2, 2, 1, 1, 1, 1};

// Returned by jogarPartida when the input ends before the match does.
constexpr int PARTIDA_INTERROMPIDA = -1;

// The sea, addressed as celula[linha][coluna], row 0 at the top.
struct Tabuleiro {
    char celula[TAM_TABULEIRO][TAM_TABULEIRO];
};

// One ship of the fleet. (linha, coluna) is its leftmost cell when
// horizontal, its topmost when vertical.
struct Navio {
    std::int32_t tamanho;  // cells, 1 to 4
    std::int32_t acertos;  // hits taken, 0 to tamanho
    std::int32_t linha;
    std::int32_t coluna;
    std::int32_t orientacao;  // 1: along its row; otherwise down its column
};

// Seeds the generator that places the fleet; every later match draws from it.
void semearGerador(std::uint32_t semente);

// Fills every cell with sea.
void inicializarTabuleiro(Tabuleiro& tabuleiro);

// 1 if a ship of that length and orientation starting at (linha, coluna) lies
// wholly on the board over sea cells only, 0 otherwise.
int verificarPosicao(const Tabuleiro& tabuleiro, int linha, int coluna,
                     int tamanho, int orientacao);

// Places the ten ships at random on a board of sea, records them in frota and
// marks their cells.
void colocarFrotaAleatoria(Tabuleiro& tabuleiro, Navio frota[NUM_NAVIOS]);

// Prints the board with coordinates; ship cells are shown only if revelar is 1.
void mostrarTabuleiro(const Tabuleiro& tabuleiro, int revelar, Saida& saida = saidaPadrao);

// 1 if a shot may be fired at (linha, coluna); 0 after printing why not.
int validarJogada(int linha, int coluna, const Tabuleiro& tabuleiro,
                  Saida& saida = saidaPadrao);

// Plays one whole match on the given console and returns its score, or
// PARTIDA_INTERROMPIDA if the input ends first.
int jogarPartida(Entrada& entrada = entradaPadrao, Saida& saida = saidaPadrao);
