// The desktop menu's launcher, made for this build: from any folder, it
// plays in the player's own data folder.
#include <filesystem>
#include <string>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::cinquentaTiros;
using apoio::Executavel;
using apoio::pontuacaoFinal;

TEST_F(Executavel, LancadoDoMenuJogaNaPastaDoJogador) {
    // A launcher may start the game in any folder: from the menu, it plays
    // in $XDG_DATA_HOME/quimberlostan, or ~/.local/share/quimberlostan when
    // that is unset, empty or not absolute.
    apoio::PastaTemporaria casa;
    const fs::path dados = casa.caminho() / "dados";
    const fs::path omissao = casa.caminho() / ".local/share/quimberlostan";
    const struct {
        const char* descricao;
        std::string xdg;
        fs::path pasta;
    } casos[] = {
        {"XDG_DATA_HOME set", "XDG_DATA_HOME=" + dados.string(), dados / "quimberlostan"},
        {"XDG_DATA_HOME empty", "XDG_DATA_HOME=", omissao},
        {"XDG_DATA_HOME relative", "XDG_DATA_HOME=relativa", omissao},
    };
    for (const auto& caso : casos) {
        fs::remove_all(dados);
        fs::remove_all(casa.caminho() / ".local");
        const apoio::Execucao e = apoio::executarPrograma(
            pasta.caminho(), {"/bin/sh", apoio::lancadorDoMenu().string()},
            "1\n" + cinquentaTiros() + "ana\n2\n0\n", 30, {"HOME=" + casa.caminho().string(), caso.xdg});
        EXPECT_EQ(e.estado, 0) << caso.descricao;
        const std::string linha = "ana " + (pontuacaoFinal(e.saida)) + "\n";
        EXPECT_EQ(apoio::lerFicheiro(caso.pasta / "scores.txt"), linha) << caso.descricao;
        EXPECT_FALSE(fs::exists(scores())) << caso.descricao << ": scores.txt left where the launcher started";
        EXPECT_NE(e.saida.find(CABECALHO + apoio::inicioDaLinha(1, linha.substr(0, 3))), std::string::npos);
    }
    // A second match from the menu, started elsewhere, lands in the same file.
    apoio::PastaTemporaria outroSitio;
    const std::string antes = apoio::lerFicheiro(omissao / "scores.txt");
    const apoio::Execucao outra = apoio::executarPrograma(
        outroSitio.caminho(), {"/bin/sh", apoio::lancadorDoMenu().string()},
        "1\n" + cinquentaTiros() + "rui\n0\n", 30, {"HOME=" + casa.caminho().string(), "XDG_DATA_HOME="});
    EXPECT_EQ(outra.estado, 0);
    EXPECT_EQ(apoio::lerFicheiro(omissao / "scores.txt"),
              antes + "rui " + (pontuacaoFinal(outra.saida)) + "\n");
}

}  // namespace
