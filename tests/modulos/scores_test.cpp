#include "scores.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "apoio.h"
#include "executar.h"
#include "memoria.h"

namespace {

namespace fs = std::filesystem;

using apoio::CABECALHO;
using apoio::GRAVADA;
const std::string& ERRO = apoio::ERRO_FICHEIRO;

// Each test works in a folder of its own, where scores.txt is whatever it puts there.
class FicheiroDePontuacoes : public testing::Test {
protected:
    apoio::PastaTemporaria pasta;
    apoio::DentroDe dentro{pasta.caminho()};

    fs::path ficheiro() const { return pasta.caminho() / "scores.txt"; }

    std::string tabela() {
        return apoio::escritoPor([](Saida& saida) { mostrarTopScores(saida); });
    }

    // The file as the game reads it back, whichever line ends it has.
    std::string conteudo() const { return apoio::semCR(apoio::lerFicheiro(ficheiro())); }

    std::string gravar(const std::string& nome, int pontos) {
        Jogador jogador{};
        std::strncpy(jogador.nome, nome.c_str(), sizeof jogador.nome - 1);
        jogador.pontos = pontos;
        return apoio::escritoPor([&](Saida& saida) { gravarPontuacao(jogador, saida); });
    }
};

struct Caso {
    const char* descricao;
    std::optional<std::string> conteudo;  // none: there is no file
    std::string esperado;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const Caso& caso, std::ostream* saida) { *saida << caso.descricao; }

class Tabela : public FicheiroDePontuacoes, public testing::WithParamInterface<Caso> {};

TEST_P(Tabela, ListaOFicheiroPelaOrdem) {
    const Caso& caso = GetParam();
    if (caso.conteudo) apoio::escreverFicheiro(ficheiro(), *caso.conteudo);
    EXPECT_EQ(tabela(), caso.esperado) << caso.descricao;
    if (caso.conteudo) {
        EXPECT_EQ(apoio::lerFicheiro(ficheiro()), *caso.conteudo) << "left as it was";
    }
}

const std::string nomeLongo(60, 'q');

INSTANTIATE_TEST_SUITE_P(
    Pontuacoes, Tabela,
    testing::Values(
        Caso{"no file", std::nullopt, apoio::SEM_PONTUACOES},
        Caso{"empty file", "", CABECALHO},
        Caso{"file order, not sorted", "ana 300\nrui 1\nbia 1300\n",
             CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1") + apoio::linhaDaTabela(3, "bia", "1300")},
        Caso{"a malformed second entry ends the listing", "ana 300\nrui abc\nbia 5\n",
             CABECALHO + apoio::linhaDaTabela(1, "ana", "300")},
        Caso{"two entries on one line", "ana 300 rui 1\n",
             CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1")},
        Caso{"an entry split over two lines", "ana\n300\nrui\t1\n",
             CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1")},
        Caso{"a name with no score at the end", "ana 300\nrui\n", CABECALHO + apoio::linhaDaTabela(1, "ana", "300")},
        Caso{"no final line break", "ana 300\nrui 1", CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1")},
        Caso{"blank lines and carriage returns", "\n\nana 300\r\n\r\nrui 1\r\n",
             CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1")},
        Caso{"an over-long name is cut and the listing goes on", nomeLongo + " 42\nbia 7\n",
             CABECALHO + apoio::linhaDaTabela(1, std::string(49, 'q'), "42") + apoio::linhaDaTabela(2, "bia", "7")},
        Caso{"signed and out-of-range scores", "ana -5\nrui 99999999999\n",
             CABECALHO + apoio::linhaDaTabela(1, "ana", "-5") + apoio::linhaDaTabela(2, "rui", "2147483647")},
        // (The first entry is read before the buffer holds anything: the
        // others are read in it.)
        Caso{"scores written with leading zeros", "zed 1\nana 05\nrui 007\nbia 0\nze 00\nlu 10\n",
             CABECALHO + apoio::linhaDaTabela(1, "zed", "1") + apoio::linhaDaTabela(2, "ana", "5") + apoio::linhaDaTabela(3, "rui", "7") + apoio::linhaDaTabela(4, "bia", "0") + apoio::linhaDaTabela(5, "ze", "0") + apoio::linhaDaTabela(6, "lu", "10")},
        Caso{"names are shown literally", "%s%n 10\n",
             CABECALHO + apoio::linhaDaTabela(1, "%s%n", "10")},
        Caso{"terminal controls are shown as '?'",
             "\x1b]0;t\x07\x7f 1\n\xc2\x9b"
             "2J 2\nJo\xc3\xa3o 3\n",
             CABECALHO + apoio::linhaDaTabela(1, "?]0;t??", "1") + apoio::linhaDaTabela(2, "?2J", "2") +
                 apoio::linhaDaTabela(3, "Jo\xc3\xa3o", "3")},
        Caso{"a long UTF-8 name is cut before a split character",
             [] { std::string a; for (int i = 0; i < 30; ++i) a += "\xc3\xa3"; return a + " 9\n"; }(),
             CABECALHO + apoio::linhaDaTabela(
                             1, [] { std::string a; for (int i = 0; i < 24; ++i) a += "\xc3\xa3"; return a; }(), "9")}),
    [](const testing::TestParamInfo<Caso>& info) { return "caso" + std::to_string(info.index); });

// The UTF-8 bytes of a code point.
std::string utf8(char32_t c) {
    std::string b;
    if (c < 0x80) {
        b += static_cast<char>(c);
    } else if (c < 0x800) {
        b += static_cast<char>(0xC0 | (c >> 6));
        b += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        b += static_cast<char>(0xE0 | (c >> 12));
        b += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        b += static_cast<char>(0xF0 | (c >> 18));
        b += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        b += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b += static_cast<char>(0x80 | (c & 0x3F));
    }
    return b;
}

// Each character the table must not show, with its neighbours that it must.
TEST_F(FicheiroDePontuacoes, TabelaMostraCadaDisfarceComoInterrogacao) {
    std::vector<char32_t> disfarces;
    for (char32_t c = 0x80; c <= 0x9F; ++c) disfarces.push_back(c);  // every C1 control
    for (char32_t c : {0x00A0, 0x00AD, 0x061C, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF})
        disfarces.push_back(c);
    for (char32_t c = 0x2000; c <= 0x200F; ++c) disfarces.push_back(c);
    for (char32_t c = 0x202A; c <= 0x202E; ++c) disfarces.push_back(c);
    for (char32_t c = 0x2060; c <= 0x2064; ++c) disfarces.push_back(c);
    for (char32_t c = 0x2066; c <= 0x2069; ++c) disfarces.push_back(c);
    // Characters Unicode says to ignore, fillers and patterns that look like
    // nothing, the format characters of other scripts, and noncharacters.
    // clang-format off
    const std::pair<char32_t, char32_t> faixas[] = {
        {0x034F, 0x034F},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
        {0x2065, 0x2065},   {0x206A, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
        {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0000, 0xE0002}, {0xE001F, 0xE0021}, {0xE007F, 0xE0080}, {0xE0100, 0xE0101},
        {0xE01EF, 0xE01F0}, {0xE0FFF, 0xE0FFF}, {0x2800, 0x2800},   {0x0600, 0x0605},
        {0x13430, 0x1343F}, {0xFDD0, 0xFDD0},   {0xFDEF, 0xFDEF},   {0xFFFE, 0xFFFF},
        {0x1FFFE, 0x1FFFF}, {0x10FFFE, 0x10FFFF}, {0x06DD, 0x06DD}, {0x110BD, 0x110BD},
    };
    for (const auto& [de, ate] : faixas)
        for (char32_t c = de; c <= ate; ++c) disfarces.push_back(c);
    // Just outside each of those, and first and last of the lengths of UTF-8.
    const char32_t vizinhos[] = {0x00A1, 0x00AC, 0x00AE, 0x00E3, 0x167F, 0x1681, 0x1FFF,  0x2010,
                                 0x2027, 0x2030, 0x205E, 0x2070, 0x2FFF, 0x3001, 0xFF01,
                                 0x1F600, 0x034E, 0x0350, 0x115E, 0x1161, 0x17B3, 0x17B6, 0x180A,
                                 0x1810, 0x2801, 0x27FF, 0x3163, 0x3165, 0xFE10,
                                 0xFF9F, 0xFFA1, 0xFFFC, 0xFFFD, 0x1D172, 0x1D17B, 0x1342F,
                                 0x13440, 0x0900, 0x0FFF, 0xFF00, 0xDFFFD, 0xE1000, 0x10FFFD};
    // Neighbours in a right-to-left block (unassigned, or symbols): shown, and isolated.
    const char32_t vizinhosDaDireita[] = {0xFEFE, 0x07BF, 0x0606, 0xFDCF, 0xFDFF};
    // clang-format on
    std::string linhas, esperado = CABECALHO;
    int posicao = 1;
    auto juntar = [&](const std::string& nome, const std::string& visto) {
        linhas += "a" + nome + "b " + std::to_string(posicao) + "\n";
        esperado += apoio::linhaDaTabela(posicao, "a" + visto + "b", std::to_string(posicao));
        ++posicao;
    };
    for (char32_t c : disfarces) juntar(utf8(c), "?");
    for (char32_t c : vizinhos) juntar(utf8(c), utf8(c));
    for (char32_t c : vizinhosDaDireita) {
        linhas += "a" + utf8(c) + "b " + std::to_string(posicao) + "\n";
        esperado += apoio::linhaDaTabela(posicao,
                                         "\xE2\x81\xA8"
                                         "a" +
                                             utf8(c) + "b\xE2\x81\xA9",
                                         std::to_string(posicao));
        ++posicao;
    }
    // Bytes that are not part of a well-formed character: one '?' each.
    // clang-format off
    const struct {
        std::string bytes, visto;
    } malformados[] = {
        {"\x80", "?"},                  {"\xbf\xbf", "??"},             // stray continuations
        {"\x9b", "?"},                  {"\x9d", "?"},          {"\x9c", "?"},  // raw C1 bytes
        {"\xc3", "?"},                  {"\xe6\x97", "??"},             // truncated
        {"\xf0\x9f\x98", "???"},
        {"\xc0\xaf", "??"},              {"\xc1\xbf", "??"},             // overlong
        {"\xe0\x80\xaf", "???"},         {"\xf0\x8f\xbf\xbf", "????"},
        {"\xed\xa0\x80", "???"},         {"\xed\xbf\xbf", "???"},        // surrogates
        {"\xed\x9f\xbf", "\xed\x9f\xbf"},                            // U+D7FF is a letter
        {"\xf4\x90\x80\x80", "????"},                                 // past U+10FFFF
        {"\xf5\xf8\xfe\xff", "????"},
        {"\xe3\x81" "c", "??c"},                                      // truncated before a letter
    };
    // clang-format on
    for (const auto& m : malformados) juntar(m.bytes, m.visto);

    apoio::escreverFicheiro(ficheiro(), linhas);
    EXPECT_EQ(tabela(), esperado);
    EXPECT_EQ(apoio::lerFicheiro(ficheiro()), linhas) << "the file keeps every name as typed";
}

TEST_F(FicheiroDePontuacoes, NomesDaDireitaIsoladosEJuntoresSoEntreLetras) {
    // A right-to-left letter would carry the score along with it on a
    // terminal that reorders text: such names are isolated, and no other.
    // A joiner stays only between two visible characters beyond ASCII.
    const std::string ISOLA = "\xE2\x81\xA8", FIM = "\xE2\x81\xA9";
    const std::string zwj = utf8(0x200D), zwnj = utf8(0x200C);
    const std::string homem = utf8(0x1F468), mulher = utf8(0x1F469), filha = utf8(0x1F467);
    const std::string familia = homem + zwj + mulher + zwj + filha;
    const std::string persa = utf8(0x0645) + utf8(0x06CC) + zwnj + utf8(0x062E) + utf8(0x0648) + utf8(0x0627) +
                              utf8(0x0647) + utf8(0x0645);
    const struct {
        const char* descricao;
        std::string nome, visto;
    } casos[] = {
        {"Hebrew paseq before digits", utf8(0x05C0) + "9999", ISOLA + utf8(0x05C0) + "9999" + FIM},
        {"an unassigned Hebrew code point before digits", utf8(0x05C8) + "9999", ISOLA + utf8(0x05C8) + "9999" + FIM},
        {"an Arabic letter among Latin ones", "a" + utf8(0x0628) + "b", ISOLA + "a" + utf8(0x0628) + "b" + FIM},
        {"first NKo letter (lead byte DF)", utf8(0x07CA), ISOLA + utf8(0x07CA) + FIM},
        {"last NKo sign (DF BF)", utf8(0x07FF), ISOLA + utf8(0x07FF) + FIM},
        {"first Samaritan letter (lead byte E0)", utf8(0x0800), ISOLA + utf8(0x0800) + FIM},
        {"Adlam, four bytes", utf8(0x1E900), ISOLA + utf8(0x1E900) + FIM},
        {"Devanagari is left to right", utf8(0x0915), utf8(0x0915)},
        {"a right-to-left mark is not a letter", "a" + utf8(0x200F) + "b", "a?b"},
        {"a letter and a disguise", utf8(0x05D0) + utf8(0x200F) + "b", ISOLA + utf8(0x05D0) + "?b" + FIM},
        {"Arabic-Indic digits, of the Arabic block", utf8(0x0661) + utf8(0x0662),
         ISOLA + utf8(0x0661) + utf8(0x0662) + FIM},
        // Neutral marks in these tables, right-to-left letters in a terminal's
        // older ones (FriBidi 1.0.8's): isolated all the same.
        {"an NKo mark after digits", "9999" + utf8(0x07FD), ISOLA + "9999" + utf8(0x07FD) + FIM},
        {"an Arabic Extended-A mark after digits", "9999" + utf8(0x08CD), ISOLA + "9999" + utf8(0x08CD) + FIM},
        {"the last of its run", "9999" + utf8(0x08D3), ISOLA + "9999" + utf8(0x08D3) + FIM},
        {"an Arabic Extended-B mark after digits", "9999" + utf8(0x089B), ISOLA + "9999" + utf8(0x089B) + FIM},
        {"an Arabic ligature symbol", "9999" + utf8(0xFD46), ISOLA + "9999" + utf8(0xFD46) + FIM},
        {"another", "9999" + utf8(0xFD4C) + utf8(0xFD4D), ISOLA + "9999" + utf8(0xFD4C) + utf8(0xFD4D) + FIM},
        {"an Arabic Extended-C mark, four bytes", "9999" + utf8(0x10EFD), ISOLA + "9999" + utf8(0x10EFD) + FIM},
        {"an emoji family keeps its joiners", familia, familia},
        {"a Persian word keeps its non-joiner", persa, ISOLA + persa + FIM},
        {"a joiner between ASCII letters", "a" + zwj + "na", "a?na"},
        {"a non-joiner between ASCII letters", "a" + zwnj + "b", "a?b"},
        {"a joiner after ASCII, before an emoji", "a" + zwj + homem, "a?" + homem},
        {"a joiner after an emoji, before ASCII", homem + zwj + "a", homem + "?a"},
        {"a joiner first", zwj + homem, "?" + homem},
        {"a joiner last", homem + zwj, homem + "?"},
        {"two joiners", homem + zwj + zwj + mulher, homem + "??" + mulher},
        {"a joiner beside a disguise", homem + zwj + utf8(0x200B) + mulher, homem + "??" + mulher},
        {"a joiner beside a variation selector", homem + utf8(0xFE0F) + zwj + mulher, homem + "??" + mulher},
        {"a joiner beside a broken character", homem + zwj + "\xE2\x80", homem + "???"},
        {"three fillers alone", utf8(0x3164) + utf8(0x3164) + utf8(0x3164), "???"},
    };
    std::string linhas, esperado = CABECALHO;
    int posicao = 1;
    for (const auto& caso : casos) {
        linhas += caso.nome + " " + std::to_string(posicao) + "\n";
        esperado += apoio::linhaDaTabela(posicao, caso.visto, std::to_string(posicao));
        ++posicao;
    }
    apoio::escreverFicheiro(ficheiro(), linhas);
    const std::string visto = tabela();
    EXPECT_EQ(visto, esperado);
    // One by one, to name the case that differs.
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const std::string linha = apoio::inicioDaLinha(static_cast<int>(i) + 1, casos[i].visto);
        EXPECT_NE(visto.find(linha), std::string::npos) << casos[i].descricao;
    }
}

TEST_F(FicheiroDePontuacoes, NulSeparaPalavrasComoUmEspaco) {
    // The zeros a crash leaves in a file must not hide what was saved after it.
    const std::string zeros4k(4096, '\0');
    // clang-format off
    const struct {
        const char* descricao;
        std::string conteudo, linhas;
    } casos[] = {
        {"after an entry", std::string("ana 300\n\0rui 1\n", 15), apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1")},
        {"first of all", std::string("\0ana 300\n", 9), apoio::linhaDaTabela(1, "ana", "300")},
        {"inside a name", std::string("ana 300\nr\0ui 1\n", 15), apoio::linhaDaTabela(1, "ana", "300")},
        {"between a name and its score", std::string("ana\0\0\0" "300\n", 10), apoio::linhaDaTabela(1, "ana", "300")},
        {"inside a score", std::string("ana 3\0" "00\n", 9), apoio::linhaDaTabela(1, "ana", "3")},
        {"a page of zeros between entries", "ana 300\n" + zeros4k + "bia 7\n", apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "bia", "7")},
        {"zeros to the end", "ana 300\n" + zeros4k, apoio::linhaDaTabela(1, "ana", "300")},
        {"zeros across the read buffer", "ana 300\n" + std::string(TAM_BUFFER_ENTRADA - 8, ' ') +
                                             std::string(3 * TAM_BUFFER_ENTRADA + 5, '\0') + "bia 7\n",
         apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "bia", "7")},
    };
    // clang-format on
    for (const auto& caso : casos) {
        apoio::escreverFicheiro(ficheiro(), caso.conteudo);
        EXPECT_EQ(tabela(), CABECALHO + caso.linhas) << caso.descricao;
    }
}

TEST(Entradas, LeitorLigadoASaidaQueEnviaAMeioDaLinha) {
    // Each row is made in the writer's buffer as its name is read. A reader
    // tied to that writer sends it before every read: with one byte a read,
    // it does so in the middle of every row, and the rows still come whole.
    const std::string conteudo = "ana 300\nbia\x1b[2J -7\n" + std::string(60, 'n') + " 5\nrui 0010\n";
    const std::string esperado = apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "bia?[2J", "-7") +
                                 apoio::linhaDaTabela(3, std::string(49, 'n'), "5") +
                                 apoio::linhaDaTabela(4, "rui", "10");
    for (const long porLeitura : {0L, 1L, 2L, 5L}) {
        apoio::ConsolaDeMemoria consola(conteudo, porLeitura);
        escreverTexto(consola.saida(), "antes\n");
        mostrarEntradas(consola.entrada(), consola.saida());
        EXPECT_EQ(consola.texto(), "antes\n" + esperado) << porLeitura << " bytes a read";
    }
}

TEST(Entradas, NumeroDaLinhaGanhaAlgarismos) {
    // Each row's number is counted up as text: where it gains a digit, the
    // carry runs through every nine.
    std::string conteudo;
    for (int i = 1; i <= 10001; ++i) conteudo += "j " + std::to_string(i % 7) + "\n";
    apoio::ConsolaDeMemoria ficheiro(conteudo);
    const std::string tabela = apoio::escritoPor([&](Saida& saida) { mostrarEntradas(ficheiro.entrada(), saida); });
    EXPECT_EQ(apoio::contar(tabela, "\n"), 10001);
    for (int i : {9, 10, 11, 99, 100, 999, 1000, 1009, 9999, 10000, 10001})
        EXPECT_NE(tabela.find("\n" + apoio::linhaDaTabela(i, "j", std::to_string(i % 7))), std::string::npos) << i;
    EXPECT_EQ(tabela.rfind(apoio::linhaDaTabela(1, "j", "1"), 0), 0u);
}

// A random score file as a hostile or unlucky one may be: names long and
// short, cut and whole UTF-8, controls, CRLF, NUL runs, signs, leading
// zeros, numbers of every length up past int's range, words where numbers
// belong, and entries that cross the reader's buffer.
std::string ficheiroHostil(std::mt19937& acaso) {
    static const char* const NOMES[] = {"ana", "x", "Jo\xc3\xa3o", "\xe6\x97\xa5\xe6\x9c\xac", "\xc3", "a\x1b[2J",
                                        "\xd7\x90\xd7\x91", "\xf0\x9f\x98\x80", "\xe2\x80\x8b", "+", "-", "~!@#"};
    static const char* const ESPACOS[] = {" ", "  ", "\t", "\n", "\r\n", "\v\f", "\0", "\0\0\0"};
    static const char* const NUMEROS[] = {"0", "7", "300", "007", "-5", "+12", "999999999", "1000000000",
                                          "2147483647", "2147483648", "-2147483649", "99999999999999999999",
                                          "12abc", "abc", "+", "-x", "1e5"};
    auto um = [&](auto& lista) { return std::string(lista[acaso() % std::size(lista)]); };
    std::string texto;
    const int entradas = static_cast<int>(acaso() % 400);
    for (int i = 0; i < entradas; ++i) {
        std::string nome = um(NOMES);
        if (acaso() % 8 == 0) nome += std::string(40 + acaso() % 30, "az\xc3\xa3"[acaso() % 4]);
        texto += um(ESPACOS) + nome + um(ESPACOS) + (acaso() % 20 == 0 ? "" : um(NUMEROS));
        if (acaso() % 50 == 0) {  // up to a few bytes short of the buffer's end
            const std::size_t resto = 16384 - texto.size() % 16384, menos = acaso() % 8;
            if (menos < resto) texto += std::string(resto - menos, ' ');
        }
    }
    if (acaso() % 2) texto += "\n";
    return texto;
}

TEST(Entradas, LidasNoBufferOuAosBocadosDaoAMesmaTabela) {
    // The reader's buffer holding the whole file, or handed it a byte at a
    // time or 7 at a time: the table must be the same, byte for byte.
    std::mt19937 acaso(20261221);
    for (int ficheiro = 0; ficheiro < 400; ++ficheiro) {
        const std::string conteudo = ficheiroHostil(acaso);
        auto tabela = [&](long porLeitura) {
            apoio::ConsolaDeMemoria entrada(conteudo, porLeitura);
            return apoio::escritoPor([&](Saida& saida) { mostrarEntradas(entrada.entrada(), saida); });
        };
        const std::string inteira = tabela(0), aosBocados = tabela(1), aos7 = tabela(7);
        EXPECT_EQ(inteira, aosBocados) << "file " << ficheiro;
        EXPECT_EQ(inteira, aos7) << "file " << ficheiro;
        if (inteira != aosBocados) break;
    }
}

TEST_F(FicheiroDePontuacoes, PrimeiraGravacaoCriaOFicheiroComUmaLinha) {
    EXPECT_EQ(gravar("ana", 300), GRAVADA);
    // Ended as the platform ends a line in a text file: CRLF on Windows.
    EXPECT_EQ(apoio::lerFicheiro(ficheiro()), apoio::comQuebras("ana 300\n"));
}

TEST_F(FicheiroDePontuacoes, CadaGravacaoAcrescentaUmaLinha) {
    apoio::escreverFicheiro(ficheiro(), "ze 10\n");
    EXPECT_EQ(gravar("ana", 300), GRAVADA);
    EXPECT_EQ(gravar("ana", 0), GRAVADA);  // same name: a second line, nothing merged
    EXPECT_EQ(gravar("%s%n", 1300), GRAVADA);
    EXPECT_EQ(conteudo(), "ze 10\nana 300\nana 0\n%s%n 1300\n");
    EXPECT_EQ(tabela(), CABECALHO +
                            apoio::linhaDaTabela(1, "ze", "10") + apoio::linhaDaTabela(2, "ana", "300") + apoio::linhaDaTabela(3, "ana", "0") +
                            apoio::linhaDaTabela(4, "%s%n", "1300"));
}

TEST_F(FicheiroDePontuacoes, NomeDeQuarentaENoveLetras) {
    const std::string nome(49, 'm');
    EXPECT_EQ(gravar(nome, 5), GRAVADA);
    EXPECT_EQ(conteudo(), nome + " 5\n");
}

TEST_F(FicheiroDePontuacoes, NaoColaALinhaAUmFicheiroSemQuebraFinal) {
    // Glued on, "7up" would turn rui's 1 into 17.
    apoio::escreverFicheiro(ficheiro(), "ana 300\nrui 1");
    EXPECT_EQ(gravar("7up", 100), GRAVADA);
    EXPECT_EQ(conteudo(), "ana 300\nrui 1\n7up 100\n");
    EXPECT_EQ(tabela(), CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1") + apoio::linhaDaTabela(3, "7up", "100"));
}

TEST_F(FicheiroDePontuacoes, FicheiroVazioNaoGanhaLinhaEmBranco) {
    apoio::escreverFicheiro(ficheiro(), "");
    EXPECT_EQ(gravar("ana", 300), GRAVADA);
    EXPECT_EQ(conteudo(), "ana 300\n");
}

TEST_F(FicheiroDePontuacoes, PastaComONomeDoFicheiroDaErro) {
    fs::create_directory(ficheiro());
    EXPECT_EQ(gravar("ana", 300), ERRO);
    EXPECT_TRUE(fs::is_empty(ficheiro()));
}

#ifndef _WIN32
TEST_F(FicheiroDePontuacoes, DiscoCheioDaErroENaoSucesso) {
    // /dev/full opens for writing but every write fails, as on a full disk.
    ASSERT_TRUE(fs::exists("/dev/full"));
    fs::create_symlink("/dev/full", ficheiro());
    EXPECT_EQ(gravar("ana", 300), ERRO);
}

TEST_F(FicheiroDePontuacoes, PastaSoDeLeituraDaErro) {
    // Root writes into read-only folders: the save runs in a child that has
    // become an ordinary user.
    fs::permissions(pasta.caminho(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    EXPECT_EQ(apoio::semPrivilegios([&] { return gravar("ana", 300); }), ERRO);
    EXPECT_FALSE(fs::exists(ficheiro()));
}
#endif

}  // namespace
