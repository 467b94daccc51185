// What the fuzz targets share.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// A broken promise stops the run, and libFuzzer keeps the input.
inline void exigir(bool condicao) {
    if (!condicao) std::abort();
}

// The whole of scores.txt as it is now; empty if there is none.
inline std::string lerScores() {
    std::ifstream ficheiro("scores.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(ficheiro), std::istreambuf_iterator<char>()};
}

// The game writes scores.txt where it runs: give it a folder of its own
// inside the run's folder.
inline void entrarNaPastaDeTrabalho() {
    mkdir("trabalho", 0700);
    exigir(chdir("trabalho") == 0);
}
