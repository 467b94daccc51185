// The real executable when its output goes away or takes a byte at a time,
// and when its input ends at a prompt: the dialogue still arrives, a
// finished match is still saved, the prompt's line is ended.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::MENU;
using apoio::PEDE_NOME;
using apoio::cinquentaTiros;
using apoio::terminaCom;

class EntradaESaida : public apoio::NumaPastaNova {};

// An output that takes one byte a write, as a slow device may: every byte
// of the dialogue still arrives.
TEST_F(EntradaESaida, SaidaQueAceitaUmByteDeCadaVez) {
    const apoio::Ambiente ambiente = apoio::comInjetor({"SAIDA=umbyte"});
    const std::string entrada = "3\n1\n" + cinquentaTiros() + "rui\n2\n0\n";
    const apoio::Execucao aos = apoio::executarJogo(pasta.caminho(), entrada, 20, ambiente);
    fs::remove(scores());
    const apoio::Execucao inteira = apoio::executarJogo(pasta.caminho(), entrada, 20);
    EXPECT_EQ(aos.estado, 0);
    EXPECT_EQ(aos.saida, inteira.saida);
}

TEST_F(EntradaESaida, SaidaQueFechaAMeioDaPartidaNaoPerdeAPartida) {
    // As "| head -c 2000": the reader goes after 2000 bytes, and the rest of
    // the match is typed line by line after that.
    std::vector<std::string> pedacos{{"1\n"}};
    std::istringstream linhas(cinquentaTiros() + "zeca\n0\n");
    for (std::string linha; std::getline(linhas, linha);) pedacos.push_back({linha + "\n"});
    const apoio::Execucao e = apoio::executarComSaidaQueFecha(pasta.caminho(), pedacos, 2000, 30);
    EXPECT_TRUE(e.acabou);
    EXPECT_EQ(e.estado, 0) << "not killed by SIGPIPE";
    EXPECT_EQ(e.saida.rfind(MENU, 0), 0u);
    EXPECT_TRUE(std::regex_match(apoio::lerFicheiro(scores()), std::regex("zeca (0|\\d+00)\n")))
        << apoio::lerFicheiro(scores());
}

TEST_F(EntradaESaida, SaidaEmDevFullNaoPerdeAPartida) {
    const apoio::Execucao e = apoio::executarPreparado(pasta.caminho(), {}, "1\n" + cinquentaTiros() + "zeca\n0\n",
                                                       10, {}, [] {
                                                           const int cheio = open("/dev/full", O_WRONLY);
                                                           return cheio >= 0 && dup2(cheio, 1) == 1;
                                                       });
    EXPECT_TRUE(e.acabou);
    EXPECT_EQ(e.estado, 0);
    EXPECT_TRUE(std::regex_match(apoio::lerFicheiro(scores()), std::regex("zeca (0|\\d+00)\n")));
}

TEST_F(EntradaESaida, FimDaEntradaTerminaALinhaDaPergunta) {
    const struct {
        const char* descricao;
        std::string entrada, fim;
    } casos[] = {
        {"at the menu", "3\n", MENU + "\n"},
        {"in a match", "1\n0 0\n", apoio::PEDE_TIRO + "\n"},
        {"in a match, after a refused shot", "1\n0 0\n12 0\n", apoio::PEDE_TIRO + "\n"},
        {"at the name prompt", "1\n" + cinquentaTiros(), PEDE_NOME + "\n"},
    };
    for (const auto& caso : casos) {
        const apoio::Execucao e = jogar(caso.entrada);
        EXPECT_TRUE(terminaCom(e.saida, caso.fim)) << caso.descricao;
        EXPECT_FALSE(fs::exists(scores())) << caso.descricao;
    }
}

}  // namespace
