// Console reading shared by the menu, the match and the score file.
//
// Input is taken as a stream of characters, not lines: a read skips white
// space, takes what it needs and leaves the rest for the next read.
#pragma once

#include <cstddef>
#include <istream>

// What one read found.
enum class Leitura {
    Ok,      // the value was read
    Falhou,  // no value here; the offending characters are still in the stream
    Fim,     // the input ended before anything but white space
};

// Reads a number: white space, an optional sign, then decimal digits. Every
// digit is consumed; a value beyond int's range is clamped to INT_MIN or
// INT_MAX rather than wrapped.
Leitura lerNumero(std::istream& entrada, int& valor);

// Reads one word, a run of non-white-space characters, into buffer. It keeps
// the first capacidade - 1 characters and a terminator, and consumes and
// drops the rest of the word, so a long word never spills into the next read.
Leitura lerPalavra(std::istream& entrada, char* buffer, std::size_t capacidade);

// Reads one word and throws it away.
Leitura descartarPalavra(std::istream& entrada);
