// The main menu: new match, score table, instructions, leave.
#pragma once

#include "consola.h"

// Runs the menu on the given console until the player chooses 0 or the input
// ends; returns the exit status, always 0. Everything written has been sent
// when it returns.
int executarMenu(Entrada& entrada = entradaPadrao, Saida& saida = saidaPadrao);
