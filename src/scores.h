// The score file, scores.txt in the working directory: one "name score" line
// per finished match, oldest first.
#pragma once

#include <cstdint>

#include "consola.h"

constexpr int TAM_NOME = 50;  // name buffer: one word of up to 49 characters

// Its name, in the working directory.
inline constexpr const char FICHEIRO_DAS_PONTUACOES[] = "scores.txt";

// One saved result.
struct Jogador {
    char nome[TAM_NOME];  // one word, no white space, terminated
    std::int32_t pontos;
};

// Appends the player's line to scores.txt and says whether it was saved.
void gravarPontuacao(Jogador jogador, Saida& saida = saidaPadrao);

// Prints every saved line as a numbered table, in file order.
void mostrarTopScores(Saida& saida = saidaPadrao);

// Prints the table's rows for the entries read from entrada, numbered from
// 1: each a word and a number, separated by any white space, up to the
// first entry that cannot be read whole. A longer name is cut to the buffer
// and the listing goes on.
void mostrarEntradas(Entrada& entrada, Saida& saida);
