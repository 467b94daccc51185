/*
 * Pins the UTF-8 functions at the values where their answers change. Each test walks a table of
 * independent rows and uses EXPECT, so one failing row is reported and the rest still run.
 * Decoding goes through a helper that folds length and code point into one string, so a single
 * comparison checks both. The other tests call their functions directly, with a code point, or
 * with the bytes kept of a word and the first byte dropped.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What decodificar makes of the bytes: "<length> U+<code point>", or "0".
std::string decodificado(const std::string& bytes) {
    char32_t codigo = 0;
    // The length travels separately from the pointer. The cast is needed because std::string holds
    // char, which may be signed.
    const int n = decodificar(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), codigo);
    // On a refusal only the 0 is compared, so the rows do not depend on what codigo holds then.
    if (n == 0) return "0";
    // Room for the worst case: 11 characters of int, " U+", 8 hex digits and the NUL make 23.
    char texto[24];
    // %04X pads to four digits but does not cut: 'a' gives U+0061, the last code point U+10FFFF.
    std::snprintf(texto, sizeof texto, "%d U+%04X", n, static_cast<unsigned>(codigo));
    return texto;
}

// Rows sit on both sides of each limit. DF BF carries five and six payload bits, all ones, which
// is U+07FF; E0 9F BF would carry the same value in three bytes, so it must be refused. ED 9F BF
// is U+D7FF and passes, while ED A0 80 would be U+D800, a surrogate.
TEST(Utf8, DecodificaCadaFronteira) {
    const struct {
        const char* descricao;
        // Built from literals, so a row ends at its first NUL. Where a letter such as "a" follows
        // an escape, the literal is split, or the letter would be read as another hex digit.
        std::string bytes, esperado;
    } casos[] = {
        {"ASCII", "a", "1 U+0061"},
        {"the last 1-byte character", "\x7f", "1 U+007F"},
        {"the first 2-byte character", "\xc2\x80", "2 U+0080"},
        {"lead byte DF, first of its range", "\xdf\x80", "2 U+07C0"},
        {"lead byte DF, last of its range", "\xdf\xbf", "2 U+07FF"},
        {"lead byte E0, first of its range", "\xe0\xa0\x80", "3 U+0800"},
        {"lead byte E0, last of its range", "\xe0\xbf\xbf", "3 U+0FFF"},
        {"the first code point past U+FEFF", "\xef\xbc\x80", "3 U+FF00"},
        {"the last 3-byte character", "\xef\xbf\xbf", "3 U+FFFF"},
        {"the first 4-byte character", "\xf0\x90\x80\x80", "4 U+10000"},
        {"the last code point", "\xf4\x8f\xbf\xbf", "4 U+10FFFF"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "0"},
        {"lead byte F5", "\xf5\x80\x80\x80", "0"},
        {"lead byte FF", "\xff\x80\x80\x80", "0"},
        {"a run of stray continuation bytes", "\x80\x80\x80\x80", "0"},
        {"the last continuation byte alone", "\xbf\xbf\xbf\xbf", "0"},
        {"C0 80, an overlong NUL", "\xc0\x80", "0"},
        {"C1 BF, an overlong DEL", "\xc1\xbf", "0"},
        {"E0 9F BF, an overlong U+07FF", "\xe0\x9f\xbf", "0"},
        {"F0 8F BF BF, an overlong U+FFFF", "\xf0\x8f\xbf\xbf", "0"},
        {"a surrogate, first", "\xed\xa0\x80", "0"},
        {"a surrogate, last", "\xed\xbf\xbf", "0"},
        {"just below the surrogates", "\xed\x9f\xbf", "3 U+D7FF"},
        {"just above the surrogates", "\xee\x80\x80", "3 U+E000"},
        {"a 2-byte character cut short", "\xdf", "0"},
        {"a 4-byte character cut short", "\xf0\x9f\x98", "0"},
        {"a second byte that continues nothing",
         "\xc3"
         "a",
         "0"},
        {"a last byte that continues nothing",
         "\xf0\x9f\x98"
         "a",
         "0"},
        {"nothing", "", "0"},
    };
    for (const auto& caso : casos) EXPECT_EQ(decodificado(caso.bytes), caso.esperado) << caso.descricao;
    // Only the bytes given are looked at, whatever follows them.
    char32_t codigo = 0;
    // Here the missing byte does lie in memory, just past the length given, so a decoder that read
    // on would answer 2. The rows above cannot show that: a std::string has a NUL after its cut.
    const auto* atilde = reinterpret_cast<const unsigned char*>("\xc3\xa3");
    EXPECT_EQ(decodificar(atilde, 1, codigo), 0);
    const auto* emoji = reinterpret_cast<const unsigned char*>("\xf0\x9f\x98\x80");
    EXPECT_EQ(decodificar(emoji, 3, codigo), 0);
    // The same pointer with its full length decodes, so the 0 before it came from the length and
    // not from the bytes.
    EXPECT_EQ(decodificar(emoji, 4, codigo), 4);
}

// The two answers are independent: U+00A0 is only a disguise, U+05D0 only right-to-left, U+FEFF
// both and 'A' neither. Pairs such as 08FF and 0900 catch a block limit that is off by one.
TEST(Utf8, DisfarcesEEscritaDaDireitaNasFronteiras) {
    const struct {
        char32_t codigo;
        bool disfarce, direita;
    } casos[] = {
        {U' ', true, false},
        {U'!', false, false},
        {0x7E, false, false},
        {0x7F, true, false},
        {0xA0, true, false},
        {0xA1, false, false},
        {0xFEFF, true, true},  // a disguise, in an Arabic-letter block
        {0xFF00, false, false},
        {0xFEFE, false, true},  // unassigned, in an Arabic-letter block
        {0xFFFF, true, false},
        {0x10FFFF, true, false},
        {0x2800, true, false},
        {0x27FF, false, false},
        {0x2801, false, false},
        {0x05D0, false, true},
        {0x05BF, false, true},   // a mark, in the Hebrew block
        {0x05C8, false, true},   // unassigned, in the Hebrew block
        {0x10D40, false, true},  // unassigned, in a right-to-left block
        {0x1EC70, false, true},  // unassigned, in an Arabic-letter block
        {0x07C0, false, true},
        {0x0041, false, false},
        {0x200F, true, true},
        {0x2010, false, false},
        // Right-to-left blocks, end to end, whatever their characters' class.
        {0x058F, false, false},
        {0x0590, false, true},
        {0x08FF, false, true},
        {0x0900, false, false},
        {0xFB1C, false, false},
        {0xFB1E, false, false},  // a Hebrew mark, but in a block of Latin ligatures too
        {0xFB4F, false, true},
        {0xFB50, false, true},
        {0xFDFF, false, true},
        {0xFE6F, false, false},
        {0xFE70, false, true},
        {0x107FF, false, false},
        {0x10800, false, true},
        {0x10FFF, false, true},
        {0x11000, false, false},
        {0x1E7FF, false, false},
        {0x1E800, false, true},
        {0x1EFFF, false, true},
        {0x1F000, false, false},
        // Neutral marks in these tables, right-to-left letters in older ones.
        {0x07FD, false, true},
        {0x089B, false, true},
        {0x08CD, false, true},
        {0x08D3, false, true},
        {0xFD46, false, true},
        {0xFD4C, false, true},
        {0xFD4D, false, true},
        {0x10EFD, false, true},
    };
    for (const auto& caso : casos) {
        // The cast makes the failure message print a number; C++20 deletes << of a char32_t on a
        // narrow stream.
        EXPECT_EQ(disfarcado(caso.codigo), caso.disfarce) << std::hex << static_cast<unsigned>(caso.codigo);
        EXPECT_EQ(daDireitaParaAEsquerda(caso.codigo), caso.direita) << std::hex << static_cast<unsigned>(caso.codigo);
    }
}

// Bytes go only when the cut splits a character. With E6 97 kept and A5 dropped, E6 needs three
// bytes and has two, so "ab" stays: 2. With E6 97 A5 kept and 80 dropped, the character is already
// whole and all 5 stay. C0 and C1 begin no character, so nothing was split there.
TEST(Utf8, CorteNuncaDeixaMeioCaractere) {
    // A word of tamanho bytes kept, and the first byte that was dropped.
    const struct {
        const char* descricao;
        std::string guardado;
        // An int holding the byte's unsigned value: 0xa3 is 163, where a signed char would make it
        // negative.
        int deitadoFora;
        // Bytes to keep, counted from the start; 0 when the whole word is one unfinished
        // character.
        std::size_t fica;
    } casos[] = {
        {"between two letters", "abc", 'd', 3},
        {"after a whole 2-byte character", "a\xc3\xa3", 'b', 3},
        {"inside a 2-byte character", "ab\xc3", 0xa3, 2},
        {"inside a 3-byte character, after its first byte", "ab\xe6", 0x97, 2},
        {"inside a 3-byte character, after two bytes", "ab\xe6\x97", 0xa5, 2},
        {"a word that is half of a 3-byte character", "\xe6\x97", 0xa5, 0},
        {"a word that is half of a 2-byte character", "\xc3", 0xa3, 0},
        {"inside a 4-byte character, after three bytes", "ab\xf0\x9f\x98", 0x80, 2},
        {"a whole 3-byte character, then a stray continuation byte", "ab\xe6\x97\xa5", 0x80, 5},
        {"a whole 2-byte character, then a stray continuation byte", "ab\xc3\xa3", 0x80, 4},
        {"C1 80 at the cut: C1 begins no character", "ab\xc1", 0x80, 3},
        {"C0 at the cut", "ab\xc0", 0xaf, 3},
        {"a run of continuation bytes longer than any character", "a\x80\x80\x80\x80", 0x80, 5},
        {"only continuation bytes", "\x80\x80", 0x80, 2},
        {"a stray continuation byte after letters", "abc", 0x80, 3},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(semCaractereCortado(caso.guardado.data(), caso.guardado.size(), caso.deitadoFora), caso.fica)
            << caso.descricao;
}

}  // namespace
