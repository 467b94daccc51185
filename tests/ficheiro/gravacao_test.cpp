// The save as the file sees it: a new file's permissions, a name that is a
// folder, a disk that is full, many games finishing at once.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::cinquentaTiros;
using apoio::ERRO_FICHEIRO;
using apoio::Executavel;
using apoio::MENU;
using apoio::SAI;
using apoio::SEM_PONTUACOES;

TEST_F(Executavel, FicheiroNovoTemAsPermissoesDaUmask) {
    // Made as any file a program makes: rw for everyone, less the umask, so
    // a lab's shared folder can share it (002) or keep it private (077).
    for (const mode_t mascara : {022, 002, 077, 0}) {
        fs::remove(scores());
        const apoio::Execucao e = apoio::executarPreparado(pasta.caminho(), {}, "1\n" + cinquentaTiros() + "ana\n0\n",
                                                           30, {}, [mascara] {
                                                               umask(mascara);
                                                               return true;
                                                           });
        EXPECT_EQ(e.estado, 0);
        struct stat estado {};
        ASSERT_EQ(stat(scores().c_str(), &estado), 0);
        EXPECT_EQ(estado.st_mode & 07777, 0666 & ~mascara) << "umask " << std::oct << mascara;
    }
}

TEST_F(Executavel, FicheiroQueNaoSeAbreDaErroEOJogoContinua) {
    fs::create_directory(scores());
    const apoio::Execucao e = jogar("1\n" + cinquentaTiros() + "ana\n2\n0\n");
    const std::string fim = ERRO_FICHEIRO + MENU + SEM_PONTUACOES + SAI;
    EXPECT_EQ(e.saida.substr(e.saida.size() - fim.size()), fim);
}

TEST_F(Executavel, DiscoCheioNuncaEDadoComoSucesso) {
    fs::create_symlink("/dev/full", scores());
    const apoio::Execucao e = jogar("1\n" + cinquentaTiros() + "ana\n0\n");
    const std::string fim = apoio::PEDE_NOME + ERRO_FICHEIRO + SAI;
    EXPECT_EQ(e.saida.substr(e.saida.size() - fim.size()), fim);
    EXPECT_EQ(apoio::contar(e.saida, apoio::GRAVADA), 0);
}

TEST_F(Executavel, GravacoesEmSimultaneoNuncaSeMisturam) {
    // Many games finish at the same moment in the same folder.
    constexpr int JOGOS = 24;
    int recusadas = 0;
    EXPECT_TRUE(apoio::jogarEmSimultaneo(pasta.caminho(), JOGOS, {}, {}, 1, 0, &recusadas));
    apoio::verificarGravacoesEmSimultaneo(apoio::lerFicheiro(scores()), JOGOS, 1, 0, recusadas);
}

}  // namespace
