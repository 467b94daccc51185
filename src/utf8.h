// UTF-8, as far as the game needs it: decoding one character, where a word
// may be cut, and which characters a table must not show.
#pragma once

#include <cstddef>

// The length, 1 to 4, of the well-formed UTF-8 character that begins texto
// (tamanho bytes are there), with its code point in codigo; 0 if the bytes
// are no such character: a stray continuation byte, a truncated or overlong
// sequence, a surrogate, a code point past U+10FFFF, or bytes F5 to FF.
int decodificar(const unsigned char* texto, std::size_t tamanho, char32_t& codigo);

// Whether a terminal showing the character would obey it, show it as blank,
// or show nothing at all: controls (C0, DEL, C1), format characters
// (bidirectional controls and joiners among them), separators, the
// characters Unicode says to ignore when they cannot be shown, blank
// patterns, and noncharacters.
bool disfarcado(char32_t codigo);

// Whether the character is a letter of a right-to-left script (Hebrew,
// Arabic...), which a terminal that reorders text would move what follows
// it around; or anything else in a block of such a script, its marks and
// digits included, which a terminal whose tables are older than these may
// take for such a letter.
bool daDireitaParaAEsquerda(char32_t codigo);

// A word cut after tamanho bytes may have been cut inside a UTF-8 character:
// then primeiroDeitadoFora, the first byte dropped, continues one whose first
// bytes were kept. Returns the length to keep so that none of it stays.
std::size_t semCaractereCortado(const char* palavra, std::size_t tamanho, int primeiroDeitadoFora);
