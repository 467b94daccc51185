// The Windows build's .exe under Wine plays the same session as this build's
// game: the same dialogue, with CRLF line ends, and the same saved line.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "apoio.h"
#include "executar.h"

namespace {

#ifdef QUIMBERLOSTAN_EXE_WINDOWS

namespace fs = std::filesystem;

using apoio::cinquentaTiros;

// The prefix the wine_prefixo fixture made, and Wine's server folder and
// home kept beside it rather than in /tmp and HOME; no menu entries made.
apoio::Ambiente ambienteWine() {
    return {"WINEPREFIX=" QUIMBERLOSTAN_WINEPREFIX,
            "TMPDIR=" QUIMBERLOSTAN_WINE_TMPDIR,
            "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=winemenubuilder.exe=d;mscoree,mshtml=",
            "HOME=" QUIMBERLOSTAN_WINE_HOME,
            "XDG_CONFIG_HOME=" QUIMBERLOSTAN_WINE_HOME "/.config",
            "XDG_DATA_HOME=" QUIMBERLOSTAN_WINE_HOME "/.local/share",
            "XDG_CACHE_HOME=" QUIMBERLOSTAN_WINE_HOME "/.cache"};
}

// Every line break of the text comes as CRLF.
bool soCRLF(const std::string& texto) {
    for (std::size_t i = 0; i < texto.size(); ++i)
        if (texto[i] == '\n' && (i == 0 || texto[i - 1] != '\r')) return false;
    return true;
}

TEST(Windows, ExeSobWineJogaComoOJogoDeLinux) {
    const std::string entrada = "1\n" + cinquentaTiros() + "ana\n2\n0\n";
    const apoio::Ambiente wine = ambienteWine();
    apoio::PastaTemporaria windows;
    const std::time_t antes = std::time(nullptr);
    const apoio::Execucao e = apoio::executarPrograma(
        windows.caminho(), {QUIMBERLOSTAN_WINE, QUIMBERLOSTAN_EXE_WINDOWS}, entrada, 240, wine);
    const std::time_t depois = std::time(nullptr);
    ASSERT_TRUE(e.acabou);
    ASSERT_EQ(e.estado, 0) << e.saida;
    EXPECT_TRUE(soCRLF(e.saida)) << "the console gets CRLF line ends";
    const std::string ficheiro = apoio::lerFicheiro(windows.caminho() / "scores.txt");
    EXPECT_TRUE(soCRLF(ficheiro)) << "scores.txt gets CRLF line ends";

    // The .exe seeded its fleet from the clock at some second of its run;
    // the Linux game is run at each of those seconds until one plays the
    // same match (the revealed board of the loss tells them apart).
    const std::string transcricao = apoio::semCR(e.saida);
    int iguais = 0;
    for (std::time_t hora = antes - 1; hora <= depois + 1; ++hora) {
        apoio::PastaTemporaria emLinux;
        const apoio::Execucao l = apoio::executarJogo(
            emLinux.caminho(), entrada, 60, apoio::comHoraFixa(static_cast<std::uint32_t>(hora)));
        if (l.saida != transcricao) continue;
        ++iguais;
        EXPECT_EQ(apoio::semCR(ficheiro), apoio::lerFicheiro(emLinux.caminho() / "scores.txt"));
    }
    EXPECT_EQ(iguais, 1) << "no Linux run at the seconds " << antes - 1 << " to " << depois + 1
                         << " printed:\n"
                         << transcricao;
    EXPECT_NE(transcricao.find(apoio::DERROTA), std::string::npos);
    EXPECT_NE(transcricao.find(apoio::inicioDaLinha(1, "ana")), std::string::npos);
}

TEST(Windows, GravacoesEmSimultaneoSobWineNuncaSeMisturam) {
    // Each game reads its whole session of 300 matches from a file, so they
    // overlap for seconds; names of 45 letters cross many 4 KiB pages.
    constexpr int JOGOS = 8, PARTIDAS = 300, LETRAS = 45;
    const apoio::Ambiente wine = ambienteWine();
    apoio::PastaTemporaria pasta;
    int recusadas = 0;
    EXPECT_TRUE(apoio::jogarEmSimultaneo(pasta.caminho(), JOGOS,
                                         {QUIMBERLOSTAN_WINE, QUIMBERLOSTAN_EXE_WINDOWS}, wine, PARTIDAS,
                                         LETRAS, &recusadas));
    const std::string ficheiro = apoio::lerFicheiro(pasta.caminho() / "scores.txt");
    EXPECT_TRUE(soCRLF(ficheiro));
    apoio::verificarGravacoesEmSimultaneo(apoio::semCR(ficheiro), JOGOS, PARTIDAS, LETRAS, recusadas);
}

TEST(Windows, ExeSobWineSoDizGravadaDepoisDeODiscoConfirmar) {
    // Wine turns FlushFileBuffers into fsync: traced, the line's write, then
    // the fsync's answer, and only then the success line on the console.
    const apoio::Ambiente wine = ambienteWine();
    apoio::PastaTemporaria pasta, registo;
    const fs::path rasto = registo.caminho() / "rasto";
    const apoio::Execucao e = apoio::executarPrograma(
        pasta.caminho(),
        {QUIMBERLOSTAN_STRACE, "-f", "-qq", "-o", rasto.string(), "-s", "100000", "-e",
         "trace=write,pwrite64,writev,fsync,fdatasync", QUIMBERLOSTAN_WINE, QUIMBERLOSTAN_EXE_WINDOWS},
        "1\n" + cinquentaTiros() + "zeca\n0\n", 240, wine);
    ASSERT_TRUE(e.acabou);
    ASSERT_NE(apoio::semCR(e.saida).find(apoio::GRAVADA), std::string::npos) << e.saida;
    std::istringstream linhas(apoio::lerFicheiro(rasto));
    int numero = 0, escrita = 0, sincronizada = 0, gravada = 0;
    bool pedida = false;  // an fsync of the file is under way
    const std::regex daLinha("write64?\\((\\d+), \"zeca \\d+\\\\r\\\\n\"");
    std::smatch m;
    std::string descritor;
    // What the writes carried, in order: Wine may split one of the game's
    // writes into several, anywhere, the success line's across two.
    std::string escrito;
    const std::string sucesso = apoio::GRAVADA.substr(0, apoio::GRAVADA.size() - 1);
    for (std::string linha; std::getline(linhas, linha);) {
        ++numero;
        const auto aspas = linha.find('"'), fimDasAspas = linha.rfind('"');
        if (linha.find("write") != std::string::npos && aspas != std::string::npos && fimDasAspas > aspas)
            escrito += linha.substr(aspas + 1, fimDasAspas - aspas - 1);
        if (escrita == 0 && std::regex_search(linha, m, daLinha)) {
            escrita = numero;
            descritor = m[1].str();
        } else if (escrita > 0 && sincronizada == 0 &&
                   (std::regex_search(linha, std::regex("f(data)?sync\\(" + descritor + "\\)\\s+= 0")) ||
                    (pedida && std::regex_search(linha, std::regex("<\\.\\.\\. f(data)?sync resumed>\\)\\s+= 0"))))) {
            sincronizada = numero;
        } else if (escrita > 0 && linha.find("sync(" + descritor + " <unfinished") != std::string::npos) {
            pedida = true;
        } else if (gravada == 0 && escrito.find(sucesso) != std::string::npos) {
            gravada = numero;
        }
    }
    EXPECT_GT(escrita, 0) << "the line's write was not seen";
    EXPECT_GT(sincronizada, escrita) << "no fsync of the score file after its write";
    EXPECT_GT(gravada, sincronizada) << "the success line came before the disk confirmed";
}

#endif

}  // namespace
