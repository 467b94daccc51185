// Whole sessions in-process: the menu, its matches and the score file,
// driven by scripted input on a seeded generator.
#include "menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "apoio.h"
#include "jogo.h"
#include "memoria.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::MENU;
using apoio::SAI;

// Every session here faces the fleet the recorded sessions were played on.
constexpr std::uint32_t SEMENTE = apoio::SEMENTE_GRAVADA;

class Sessao : public testing::Test {
protected:
    apoio::PastaTemporaria pasta;
    apoio::DentroDe dentro{pasta.caminho()};

    // Runs a session whose first match faces the fleet of SEMENTE.
    std::string jogar(const std::string& entrada) {
        semearGerador(SEMENTE);
        apoio::ConsolaDeMemoria consola(entrada);
        EXPECT_EQ(executarMenu(consola.entrada(), consola.saida()), 0);
        return consola.texto();
    }

    std::string scores() { return apoio::semCR(apoio::lerFicheiro(pasta.caminho() / "scores.txt")); }
    bool haScores() { return fs::exists(pasta.caminho() / "scores.txt"); }
};

// What follows the last shot of a match won in 20 shots.
const std::string FIM_DA_VITORIA = apoio::VITORIA + apoio::FIM_DE_JOGO + "1300" + apoio::PONTOS + apoio::PEDE_NOME;

std::string depoisDe(const std::string& texto, const std::string& marca) {
    const auto p = texto.rfind(marca);
    return p == std::string::npos ? "<" + marca + " not found>" : texto.substr(p + marca.size());
}

TEST_F(Sessao, VitoriaGravadaEListada) {
    const std::string saida = jogar("1\n" + apoio::tirosVencedores(SEMENTE) + "ana\n2\n0\n");
    EXPECT_EQ(saida.substr(0, MENU.size()), MENU);
    EXPECT_EQ(depoisDe(saida, FIM_DA_VITORIA),
              apoio::GRAVADA + MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "1300") + SAI);
    EXPECT_EQ(scores(), "ana 1300\n");
}

TEST_F(Sessao, DuasPartidasDuasLinhas) {
    // The second match draws on from the same generator: a different fleet,
    // which the 50 misses of the first fleet's sea may or may not hit.
    const std::string saida = jogar("1\n" + apoio::tirosVencedores(SEMENTE) + "ana\n" + "1\n" +
                                    apoio::tirosFalhados(SEMENTE) + "rui\n2\n0\n");
    EXPECT_EQ(apoio::contar(saida, apoio::GRAVADA), 2);
    const std::string ficheiro = scores();
    ASSERT_EQ(ficheiro.rfind("ana 1300\nrui ", 0), 0u) << ficheiro;
    const std::string pontosRui = ficheiro.substr(13, ficheiro.size() - 14);
    EXPECT_EQ(depoisDe(saida, CABECALHO),
              apoio::linhaDaTabela(1, "ana", "1300") + apoio::linhaDaTabela(2, "rui", pontosRui) + SAI);
}

struct Nome {
    const char* descricao;
    std::string digitado;  // what is typed at the name prompt, up to the menu's 0
    std::string gravado;   // the line saved
    std::string depois;    // what the game prints after saving
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const Nome& caso, std::ostream* saida) { *saida << caso.descricao; }

class NomeDigitado : public Sessao, public testing::WithParamInterface<Nome> {};

TEST_P(NomeDigitado, GravaUmaPalavra) {
    const Nome& caso = GetParam();
    const std::string saida = jogar("1\n" + apoio::tirosVencedores(SEMENTE) + caso.digitado);
    EXPECT_EQ(depoisDe(saida, FIM_DA_VITORIA), apoio::GRAVADA + caso.depois)
        << caso.descricao;
    EXPECT_EQ(scores(), caso.gravado) << caso.descricao;
}

INSTANTIATE_TEST_SUITE_P(
    Pontuacoes, NomeDigitado,
    testing::Values(
        Nome{"one word", "bia\n0\n", "bia 1300\n", SAI},
        Nome{"the second word meets the menu", "Ana Maria\n0\n", "Ana 1300\n",
             MENU + apoio::INVALIDA + SAI},
        Nome{"blank lines first: the read waits for a word", "\n\n  \n bia\n0\n", "bia 1300\n",
             SAI},
        Nome{"a word of digits is a name", "123\n0\n", "123 1300\n", SAI},
        Nome{"format characters are kept literally", "%s%n%d\n0\n", "%s%n%d 1300\n", SAI},
        Nome{"an over-long word keeps 49 characters and leaves no stray choice",
             std::string(60, 'w') + "\n0\n", std::string(49, 'w') + " 1300\n", SAI},
        Nome{"a NUL byte is part of the word; the name is saved up to it", std::string("ab\0cd\n0\n", 9),
             "ab 1300\n", SAI},
        Nome{"a name that ends at a NUL before it begins is a '?'", std::string("\0cd\n0\n", 7), "? 1300\n",
             SAI}),
    [](const testing::TestParamInfo<Nome>& info) { return "caso" + std::to_string(info.index); });

TEST_F(Sessao, FimDaEntradaNoNomeNaoGravaNada) {
    for (const std::string& resto : {std::string(""), std::string("\n\n   \n")}) {
        const std::string saida = jogar("1\n" + apoio::tirosVencedores(SEMENTE) + resto);
        EXPECT_EQ(depoisDe(saida, FIM_DA_VITORIA), "\n") << "the prompt's line is ended";
        EXPECT_FALSE(haScores());
    }
}

TEST_F(Sessao, FimDaEntradaAMeioDaPartidaNaoGravaNada) {
    const std::string saida = jogar("1\n0 0\n1 1\n");
    EXPECT_EQ(apoio::contar(saida, apoio::TIROS + "2/"), 1);
    EXPECT_TRUE(apoio::terminaCom(saida, apoio::PEDE_TIRO + "\n"));
    EXPECT_EQ(apoio::contar(saida, apoio::FIM_DE_JOGO), 0);
    EXPECT_FALSE(haScores());
}

TEST_F(Sessao, ErroAoGravarVoltaAoMenu) {
    fs::create_directory(pasta.caminho() / "scores.txt");
    const std::string saida = jogar("1\n" + apoio::tirosVencedores(SEMENTE) + "ana\n0\n");
    EXPECT_EQ(depoisDe(saida, FIM_DA_VITORIA),
              apoio::ERRO_FICHEIRO + SAI);
}

// ------------------------------------------------ recorded sessions, replayed

class Gravada : public testing::TestWithParam<apoio::SessaoGravada> {};

// The console layer over memory reproduces every recorded session byte for
// byte, whether the input comes all at once or a few bytes per read.
TEST_P(Gravada, ReproduzSaidaEFicheiro) {
    const apoio::SessaoGravada& sessao = GetParam();
    for (long porLeitura : {0L, 1L, 5L}) {
        apoio::PastaTemporaria pasta;
        apoio::DentroDe dentro(pasta.caminho());
        if (sessao.antes) apoio::escreverFicheiro("scores.txt", *sessao.antes);
        semearGerador(apoio::SEMENTE_GRAVADA);
        apoio::ConsolaDeMemoria consola(sessao.entrada, porLeitura);
        EXPECT_EQ(executarMenu(consola.entrada(), consola.saida()), 0);
        EXPECT_EQ(consola.texto(), sessao.saida) << porLeitura << " bytes per read";
        if (sessao.depois)
            EXPECT_EQ(apoio::semCR(apoio::lerFicheiro("scores.txt")), apoio::semCR(*sessao.depois));
        else
            EXPECT_FALSE(fs::exists("scores.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Sessoes, Gravada, testing::ValuesIn(apoio::sessoesGravadas()),
                         [](const testing::TestParamInfo<apoio::SessaoGravada>& info) {
                             return info.param.nome;
                         });

}  // namespace
