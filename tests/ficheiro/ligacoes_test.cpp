// The real executable through the player's own links: chains of them up to
// the limit, a target in another folder, a new file at the end of a long
// name. (A neighbour's links are in vizinhos_test.cpp.)

#include <filesystem>
#include <string>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::ERRO_FICHEIRO;
using apoio::GRAVADA;
using apoio::MENU;
using apoio::PEDE_NOME;
using apoio::SAI;
using apoio::SEM_PONTUACOES;
using apoio::cinquentaTiros;
using apoio::pontuacaoFinal;
using apoio::terminaCom;

class Ligacoes : public apoio::NumaPastaNova {};

// Links the player made, as many as the game follows, each relative to its
// own folder, one folder deeper each; one more and the name is refused.
TEST_F(Ligacoes, CadeiaDeLigacoesAteAoLimite) {
    const struct {
        int ligacoes;
        bool existe;  // the file at the end of the chain, before the save
    } casos[] = {{3, false}, {7, false}, {8, true}, {9, true}};
    for (const auto& caso : casos) {
        apoio::PastaTemporaria aqui;
        // Link i lives in folder i and leads to "s/l", link i+1 in the
        // folder below: only a path joined to each link's own folder finds it.
        fs::path pastaDaLigacao = aqui.caminho();
        for (int i = 0; i < caso.ligacoes; ++i) {
            const bool ultima = i + 1 == caso.ligacoes;
            fs::create_symlink(ultima ? "s/pontos" : "s/l", pastaDaLigacao / (i == 0 ? "scores.txt" : "l"));
            pastaDaLigacao /= "s";
            fs::create_directory(pastaDaLigacao);
        }
        const fs::path pontos = pastaDaLigacao / "pontos";
        const std::string antes = caso.existe ? "ana 300\n" : "";
        if (caso.existe) apoio::escreverFicheiro(pontos, antes);
        const apoio::Execucao e = apoio::executarJogo(aqui.caminho(), "2\n1\n" + cinquentaTiros() + "rui\n0\n", 10);
        const std::string como = std::to_string(caso.ligacoes) + " links";
        if (caso.ligacoes <= 8) {
            EXPECT_EQ(e.saida.rfind(MENU + (caso.existe ? CABECALHO + apoio::linhaDaTabela(1, "ana", "300") : SEM_PONTUACOES), 0), 0u)
                << como;
            EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI)) << como;
            EXPECT_EQ(apoio::lerFicheiro(pontos), antes + "rui " + pontuacaoFinal(e.saida) + "\n") << como;
        } else {
            EXPECT_EQ(e.saida.rfind(MENU + SEM_PONTUACOES, 0), 0u) << como;
            EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI)) << como;
            EXPECT_EQ(apoio::lerFicheiro(pontos), antes) << como;
        }
    }
}

TEST_F(Ligacoes, LigacaoParaFicheiroNoutraPastaContinuaAFuncionar) {
    apoio::PastaTemporaria outra;
    const fs::path verdadeiro = outra.caminho() / "pontos";
    apoio::escreverFicheiro(verdadeiro, "ana 300\n");
    fs::create_symlink(verdadeiro, scores());
    const apoio::Execucao e = jogar("2\n1\n" + cinquentaTiros() + "rui\n2\n0\n");
    const std::string p = pontuacaoFinal(e.saida);
    EXPECT_NE(e.saida.find(CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + MENU), std::string::npos);
    EXPECT_TRUE(terminaCom(e.saida, CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", p) + SAI));
    EXPECT_EQ(apoio::lerFicheiro(verdadeiro), "ana 300\nrui " + p + "\n");
    EXPECT_TRUE(fs::is_symlink(scores()));
}

// A file made through a link in a folder with a long name, up to the
// longest a link's target may have (4,088 bytes and "/pontos": 4,095, the
// most a path may hold): saved, and its folder synced.
TEST_F(Ligacoes, FicheiroNovoNumaPastaDeNomeLongo) {
    apoio::PastaTemporaria marcas;
    for (const std::size_t comprimento : {255u, 256u, 1000u, 4088u}) {
        apoio::PastaTemporaria aqui;
        fs::path longa = aqui.caminho();
        ASSERT_LT(longa.string().size() + 2, 255u);
        // Folders of 200 bytes, then one of what is left.
        while (longa.string().size() + 1 + 250 < comprimento) {
            longa /= std::string(200, 'p');
            fs::create_directory(longa);
        }
        longa /= std::string(comprimento - longa.string().size() - 1, 'q');
        fs::create_directory(longa);
        ASSERT_EQ(longa.string().size(), comprimento);
        fs::remove(scores());
        fs::create_symlink(longa / "pontos", scores());
        const fs::path marca = marcas.caminho() / ("pasta" + std::to_string(comprimento));
        const apoio::Ambiente ambiente = apoio::comInjetor({"REGISTO=" + marca.string()});
        const apoio::Execucao e = apoio::executarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 10, ambiente);
        EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI)) << comprimento;
        EXPECT_EQ(apoio::lerFicheiro(longa / "pontos"), "rui " + pontuacaoFinal(e.saida) + "\n") << comprimento;
        EXPECT_EQ(apoio::contar(apoio::lerFicheiro(marca), "\nfsync "), 1) << comprimento << ": its folder was not synced";
    }
}

}  // namespace
