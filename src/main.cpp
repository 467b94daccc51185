// QUIMBERLOSTAN: hunt the computer's ten hidden ships in 50 shots.
#include <ctime>
#include <iostream>

#include "jogo.h"
#include "menu.h"

int main() {
    // The console is read and written only through std::cin and std::cout, so
    // they may drop stdio's per-character locking and buffer on their own:
    // output then leaves only when the game waits for the player.
    std::ios::sync_with_stdio(false);
    semearGerador(static_cast<std::uint32_t>(std::time(nullptr)));
    return executarMenu(std::cin, std::cout);
}
