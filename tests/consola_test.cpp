/*
 * Checks the console's reading functions against input held in memory. Each case pairs an input
 * with a string of one-letter steps; ler runs the steps in order on a single stream and writes the
 * outcomes as a short text, which the parameterised test compares with the expected one. Because
 * the stream is shared, a case also shows what each read leaves for the next. A separate test
 * covers the limits of the word buffer with very small capacities.
 */
#include "consola.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Runs a list of reads over the input and describes what each found:
// n reads a number (N<value>), w a word (W<word>), d throws a word away (D);
// F is a failed number, E the end of input.
std::string ler(const std::string& entrada, const std::string& passos) {
    // One stream serves all the steps, so leftovers count: "3x" with steps "nw" gives N3, then Wx
    // from the x the number left behind.
    std::istringstream fluxo(entrada);
    std::string registo;
    for (char passo : passos) {
        if (!registo.empty()) registo += ' ';
        Leitura lida;
        if (passo == 'n') {
            int valor = 0;
            lida = lerNumero(fluxo, valor);
            if (lida == Leitura::Ok) registo += "N" + std::to_string(valor);
        } else if (passo == 'w') {
            // Room for 49 characters and the terminator, which is why the 60-letter case expects
            // 49 of them back.
            char palavra[50];
            lida = lerPalavra(fluxo, palavra, sizeof palavra);
            if (lida == Leitura::Ok) registo += "W" + std::string(palavra);
        } else {
            // Any step letter other than n or w lands here, so a mistyped step throws a word away
            // instead of being reported.
            lida = descartarPalavra(fluxo);
            if (lida == Leitura::Ok) registo += "D";
        }
        if (lida == Leitura::Falhou) registo += "F";
        if (lida == Leitura::Fim) registo += "E";
    }
    return registo;
}

// The input is a std::string because some cases hold a NUL byte, where a plain C string would end.
struct Caso {
    const char* descricao;
    std::string entrada;
    const char* passos;
    std::string esperado;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const Caso& caso, std::ostream* saida) { *saida << caso.descricao; }

class Leituras : public testing::TestWithParam<Caso> {};

TEST_P(Leituras, SeguemOModeloDeEntrada) {
    const Caso& caso = GetParam();
    EXPECT_EQ(ler(caso.entrada, caso.passos), caso.esperado) << caso.descricao;
}

const std::string palavraLonga(60, 'a');

// Inputs with a NUL pass their length explicitly, or the string would stop at it. Tests are named
// by index, since descriptions hold spaces and punctuation that test names may not; a case
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Consola, Leituras,
    testing::Values(
        Caso{"number after white space of every kind", " \t\r\n\v\f 42", "n", "N42"},
        Caso{"signs", "-7 +5 -0", "nnn", "N-7 N5 N0"},
        Caso{"leading zeros", "007", "n", "N7"},
        Caso{"3x leaves the x for the next read", "3x", "nw", "N3 Wx"},
        Caso{"two numbers on one line", "3 0", "nn", "N3 N0"},
        Caso{"row and column on separate lines", "2\n7\n", "nn", "N2 N7"},
        Caso{"a word is not a number and stays", "abc 5", "nwn", "F Wabc N5"},
        Caso{"2,7 fails at the comma; the word holds the rest", "2,7 1", "nndn", "N2 F D N1"},
        Caso{"x 7: the 7 is there after the x is thrown away", "x 7", "ndn", "F D N7"},
        Caso{"a lone sign is not a number and is left in place", "-x", "nw", "F W-x"},
        Caso{"a sign followed by a space", "- 5", "nwn", "F W- N5"},
        Caso{"a sign at the end of the input", "+", "nwn", "F W+ E"},
        Caso{"empty input", "", "nwd", "E E E"},
        Caso{"only white space", " \n\t\n", "nw", "E E"},
        Caso{"number at the very end without line break", "12", "nn", "N12 E"},
        Caso{"largest and smallest int", "2147483647 -2147483648", "nn",
             "N2147483647 N-2147483648"},
        Caso{"beyond int: clamped, never wrapped", "2147483648 -2147483649", "nn",
             "N2147483647 N-2147483648"},
        Caso{"many digits are all consumed", "99999999999999999999999 0", "nn",
             "N2147483647 N0"},
        Caso{"2^32 + 1 is not 1", "4294967297", "n", "N2147483647"},
        Caso{"a NUL byte separates words", std::string("ab\0cd", 5), "ww", "Wab Wcd"},
        Caso{"a NUL byte is skipped before a number", std::string("\0" "9", 2), "n", "N9"},
        Caso{"bytes above 127 are part of a word", "\xc3\xa9z 1", "wn", "W\xc3\xa9z N1"},
        Caso{"a word of 60 characters keeps 49 and drops the rest", palavraLonga + " b", "ww",
             "W" + std::string(49, 'a') + " Wb"},
        Caso{"a word of exactly 49 characters is kept whole", std::string(49, 'z') + "\nq",
             "ww", "W" + std::string(49, 'z') + " Wq"}),
    [](const testing::TestParamInfo<Caso>& info) { return "caso" + std::to_string(info.index); });

TEST(Consola, PalavraCabeSempreNoBufferDado) {
    std::istringstream fluxo("abcdef ghi");
    // The array is one byte longer than the largest capacity passed below, so the last # reveals a
    // write past the limit.
    char buffer[4] = {'#', '#', '#', '#'};
    ASSERT_EQ(lerPalavra(fluxo, buffer, 3), Leitura::Ok);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], '#');  // nothing past the capacity given
    // A capacity of 1 holds just the terminator: the read still counts as Ok, with an empty word.
    ASSERT_EQ(lerPalavra(fluxo, buffer, 1), Leitura::Ok);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
