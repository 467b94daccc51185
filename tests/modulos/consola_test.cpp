/*
 * Checks the console's reading and writing against text held in memory, with no real terminal.
 * Each table case pairs an input with a string of steps; a helper plays the steps and writes the
 * outcomes as a short record, which is compared with the expected one, first with the default
 * delivery and then with the input cut into small pieces. The later tests call the reader and
 * writer directly, through callbacks that collect what is sent and note the order of output and
 * input. There the output has to be opened before the input that is tied to it.
 */
#include "consola.h"

#include <gtest/gtest.h>

#include <string>

#include "apoio.h"
#include "memoria.h"

namespace {

// Runs a list of reads over the input, handed out porLeitura bytes at a time,
// and describes what each found: n reads a number (N<value>), w a word
// (W<word>), d throws a word away (D); F is a failed number, E the end of input.
std::string ler(const std::string& entrada, const std::string& passos, long porLeitura = 0) {
    apoio::ConsolaDeMemoria consola(entrada, porLeitura);
    Entrada& fluxo = consola.entrada();
    std::string registo;
    for (char passo : passos) {
        if (!registo.empty()) registo += ' ';
        // Has no value until one of the branches below sets it; a step letter other than n or w
        // counts as d, so no path leaves it unset.
        Leitura lida;
        if (passo == 'n') {
            int valor = 0;
            lida = lerNumero(fluxo, valor);
            if (lida == Leitura::Ok) registo += "N" + std::to_string(valor);
        } else if (passo == 'w') {
            // Room for 49 characters and the terminator: the cases about 49 characters in the
            // table depend on this size.
            char palavra[50];
            lida = lerPalavra(fluxo, palavra, sizeof palavra);
            // The conversion stops at the first NUL, so a word holding the bytes ab, NUL, cd is
            // recorded as Wab.
            if (lida == Leitura::Ok) registo += "W" + std::string(palavra);
        } else {
            lida = descartarPalavra(fluxo);
            if (lida == Leitura::Ok) registo += "D";
        }
        if (lida == Leitura::Falhou) registo += "F";
        if (lida == Leitura::Fim) registo += "E";
    }
    return registo;
}

// The input is a std::string and not a plain pointer because some cases hold NUL bytes, which need
// an explicit length.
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

// A pipe or a slow terminal hands out what it has, down to one byte per read,
// and takes nothing back: every read must find the same.
TEST_P(Leituras, NaoDependemDeComoOsBytesChegam) {
    const Caso& caso = GetParam();
    // Small sizes split tokens at different points: of "-7 +5 -0", two bytes at a time give "-7",
    // " +", "5 ", "-0", so the plus sign arrives without its digit.
    for (long porLeitura : {1L, 2L, 3L, 7L})
        EXPECT_EQ(ler(caso.entrada, caso.passos, porLeitura), caso.esperado)
            << caso.descricao << ", " << porLeitura << " bytes per read";
}

const std::string palavraLonga(60, 'a');

// The expected cuts follow from 49 usable bytes. After 48 letters a 2-byte character would end at
// byte 50, so it goes whole and 48 remain; after 47 letters it ends at 49 and stays. A 4-byte
// character after 47 letters would leave two stray bytes, so it goes too. The cases are named by
// index because test names cannot hold the spaces and punctuation of the descriptions; inserting a
// case renumbers those after it.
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
        Caso{"a NUL byte is part of a word, not white space", std::string("ab\0cd e", 8), "ww", "Wab We"},
        Caso{"a NUL byte before a number is not skipped", std::string("\0"
                                                                      "9 5",
                                                                      4),
             "ndn", "F D N5"},
        Caso{"bytes above 127 are part of a word", "\xc3\xa9z 1", "wn", "W\xc3\xa9z N1"},
        Caso{"a word of 60 characters keeps 49 and drops the rest", palavraLonga + " b", "ww",
             "W" + std::string(49, 'a') + " Wb"},
        Caso{"a word of exactly 49 characters is kept whole", std::string(49, 'z') + "\nq",
             "ww", "W" + std::string(49, 'z') + " Wq"},
        Caso{"a cut inside a 2-byte character drops all of it",
             std::string(48, 'a') + "\xc3\xa3 q", "ww", "W" + std::string(48, 'a') + " Wq"},
        Caso{"a cut inside a 4-byte character drops all of it",
             std::string(47, 'a') + "\xf0\x9f\x98\x80 q", "ww", "W" + std::string(47, 'a') + " Wq"},
        Caso{"a cut after a whole character keeps it",
             std::string(47, 'a') + "\xc3\xa3zz", "w", "W" + std::string(47, 'a') + "\xc3\xa3"},
        Caso{"single high bytes are cut like any other", std::string(55, '\xe3'), "w",
             "W" + std::string(49, '\xe3')}),
    [](const testing::TestParamInfo<Caso>& info) { return "caso" + std::to_string(info.index); });

TEST(Consola, PalavraCabeSempreNoBufferDado) {
    apoio::ConsolaDeMemoria consola("abcdef ghi");
    Entrada& fluxo = consola.entrada();
    // The filler makes a write past the stated capacity visible: with capacity 3, two letters and
    // the terminator fit, and the fourth byte must stay as it is.
    char buffer[4] = {'#', '#', '#', '#'};
    ASSERT_EQ(lerPalavra(fluxo, buffer, 3), Leitura::Ok);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], '#');  // nothing past the capacity given
    // Capacity 1 leaves room for the terminator alone; the read still counts as successful and
    // gives an empty word.
    ASSERT_EQ(lerPalavra(fluxo, buffer, 1), Leitura::Ok);
    EXPECT_STREQ(buffer, "");
}

}  // namespace

namespace {

// A source that hands out one byte a read, and notes what the output tied
// to the reader had sent by each.
struct UmDeCadaVez {
    std::string dados;
    std::size_t lido = 0;
    // Counts the calls that found the end as well, so a further read after the end would show.
    int chamadas = 0;
    std::string saidaVistaAntes;  // what the tied output had sent before each read
    // Must be set before the first read, which dereferences it unchecked; the string belongs to
    // the test.
    std::string* saida = nullptr;
};

long lerUmDeCadaVez(void* origem, char* destino, long) {
    UmDeCadaVez& fonte = *static_cast<UmDeCadaVez*>(origem);
    ++fonte.chamadas;
    // Noted before the end check, so the call that returns 0 leaves its mark too.
    fonte.saidaVistaAntes += "[" + *fonte.saida + "]";
    if (fonte.lido == fonte.dados.size()) return 0;
    destino[0] = fonte.dados[fonte.lido++];
    return 1;
}

void guardar(void* alvo, const char* dados, long tamanho) {
    static_cast<std::string*>(alvo)->append(dados, static_cast<std::size_t>(tamanho));
}

}  // namespace

TEST(Consola, OQueEsperaNaSaidaSaiAntesDeCadaLeitura) {
    std::string enviado;
    UmDeCadaVez fonte{"7 x", 0, 0, "", &enviado};
    auto saida = std::make_unique<Saida>();
    auto entrada = std::make_unique<Entrada>();
    abrirSaida(*saida, guardar, &enviado);
    abrirEntrada(*entrada, lerUmDeCadaVez, &fonte, saida.get());

    escreverTexto(*saida, "Escolha: ");
    // The text is still held by the writer here; the read below is what pushes it out.
    EXPECT_EQ(enviado, "") << "nothing leaves before the game waits";
    int valor = 0;
    ASSERT_EQ(lerNumero(*entrada, valor), Leitura::Ok);
    EXPECT_EQ(valor, 7);
    // Only the start is compared, since every further one-byte read appends another bracketed
    // entry.
    EXPECT_EQ(fonte.saidaVistaAntes.rfind("[Escolha: ]", 0), 0u) << fonte.saidaVistaAntes;
    escreverTexto(*saida, "De novo: ");
    // The x is no number, yet the second prompt must have gone out; the failed read leaves the x
    // for descartarPalavra.
    ASSERT_EQ(lerNumero(*entrada, valor), Leitura::Falhou);
    EXPECT_EQ(enviado, "Escolha: De novo: ");
    ASSERT_EQ(descartarPalavra(*entrada), Leitura::Ok);
    ASSERT_EQ(lerNumero(*entrada, valor), Leitura::Fim);
    // Once the source has ended it is not asked again.
    const int chamadas = fonte.chamadas;
    ASSERT_EQ(lerNumero(*entrada, valor), Leitura::Fim);
    EXPECT_EQ(fonte.chamadas, chamadas);
}

TEST(Consola, EscritaMaiorQueOBufferChegaInteira) {
    std::string enviado;
    auto saida = std::make_unique<Saida>();
    abrirSaida(*saida, guardar, &enviado);
    std::string grande;
    for (int i = 0; i < 3 * TAM_BUFFER_SAIDA; ++i) grande += static_cast<char>('a' + i % 26);
    // One byte already waiting makes the large write start in a partly filled buffer.
    escreverTexto(*saida, "<");
    escreverBytes(*saida, grande.data(), static_cast<long>(grande.size()));
    // Written as a subtraction because 2147483648 does not fit an int. The expected tail is this
    // number followed directly by the 0 of the next call.
    escreverNumero(*saida, -2147483647 - 1);
    escreverNumero(*saida, 0);
    // Sends what is still buffered; without it the end of the text could be missing from the
    // comparison.
    enviar(*saida);
    EXPECT_EQ(enviado, "<" + grande + "-21474836480");
}
