// The main menu: new match, score table, instructions, leave.
#pragma once

#include <iostream>

// Runs the menu on the given console until the player chooses 0 or the input
// ends; returns the exit status, always 0.
int executarMenu(std::istream& entrada = std::cin, std::ostream& saida = std::cout);
