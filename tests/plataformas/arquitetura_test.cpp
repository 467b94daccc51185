// A cross build's game beside this machine's own build of it: what the two
// show must be the same bytes, and each respects the other's lock on a
// shared file (a 32-bit game and a 64-bit one, a big-endian and a
// little-endian one, in one folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::cinquentaTiros;

// A build of the game: its executable, and the libraries the tests preload
// into it, built for its architecture.
struct Construcao {
    const char* nome;
    fs::path jogo, relogio, injetor;
};

const Construcao ESTA{"this build", apoio::executavel(), QUIMBERLOSTAN_HORA_FIXA, apoio::injetor()};
const Construcao NATIVA{"this machine's build", QUIMBERLOSTAN_NATIVA "/quimberlostan",
                        QUIMBERLOSTAN_NATIVA "/tests/libhora_fixa.so", QUIMBERLOSTAN_NATIVA "/tests/libinjetor.so"};

// The build's own clock, at the recorded sessions' seed, and its injector
// with the variables given ("NOME=valor" for QUIMBERLOSTAN_INJETOR_NOME).
apoio::Ambiente ambienteDe(const Construcao& construcao, const apoio::Ambiente& injetor = {}) {
    apoio::Ambiente ambiente =
        apoio::comInjetor(injetor, construcao.relogio.string() + " " + construcao.injetor.string());
    ambiente.push_back("QUIMBERLOSTAN_HORA=" + std::to_string(apoio::SEMENTE_GRAVADA));
    return ambiente;
}

// What each build shows with the file as its scores.txt and the input given.
void mesmaSaida(const std::string& conteudo, const std::string& entrada, const std::string& lingua,
                const std::string& descricao) {
    std::string saidas[2];
    const Construcao* construcoes[] = {&NATIVA, &ESTA};
    for (int i = 0; i < 2; ++i) {
        apoio::PastaTemporaria pasta;
        apoio::escreverFicheiro(pasta.caminho() / "scores.txt", conteudo);
        apoio::Ambiente ambiente = ambienteDe(*construcoes[i]);
        ambiente.push_back(lingua);
        const apoio::Execucao e =
            apoio::executarPrograma(pasta.caminho(), {construcoes[i]->jogo.string()}, entrada, 120, ambiente);
        ASSERT_TRUE(e.acabou) << descricao;
        EXPECT_EQ(e.estado, 0) << descricao;
        saidas[i] = e.saida;
    }
    EXPECT_FALSE(saidas[0].empty()) << descricao;
    EXPECT_TRUE(saidas[0] == saidas[1]) << descricao << ": the outputs differ, " << saidas[0].size() << " bytes and "
                                        << saidas[1].size();
}

// Every hostile score file of the fuzzers' corpus, in an ASCII and a UTF-8
// console, and names made of every byte value.
TEST(Arquitetura, ListagensSaoAsDaMaquina) {
    std::vector<fs::path> ficheiros;
    for (const auto& entrada : fs::directory_iterator(QUIMBERLOSTAN_CORPUS_SCORES)) ficheiros.push_back(entrada.path());
    ASSERT_GT(ficheiros.size(), 100u);
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += std::string("x") + static_cast<char>(b) + "y " + std::to_string(b) + "\n";
    for (const char* lingua : {"LANG=C", "LANG=C.UTF-8"}) {
        for (const fs::path& ficheiro : ficheiros)
            mesmaSaida(apoio::lerFicheiro(ficheiro), "2\n0\n", lingua, ficheiro.filename().string() + ", " + lingua);
        mesmaSaida(bytes, "2\n0\n", lingua, std::string("every byte value, ") + lingua);
    }
}

TEST(Arquitetura, UmMilhaoDeLinhasListadasComoNaMaquina) {
    std::string tabela;
    for (long long i = 0; i < 1000000; ++i) tabela += "n" + std::to_string(i * 7919 % 1000003) + " " + std::to_string(i) + "\n";
    mesmaSaida(tabela, "2\n0\n", "LANG=C.UTF-8", "1,000,000 lines");
}

// One game writes its line in two parts and holds its lock between them,
// while a game of the other build lists: the listing waits for the lock,
// and shows the line whole.
TEST(Arquitetura, TrincoDeUmaRespeitadoPelaOutra) {
    const struct {
        const Construcao& grava;
        const Construcao& lista;
    } casos[] = {{NATIVA, ESTA}, {ESTA, NATIVA}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.grava.nome) + " saves while " + caso.lista.nome + " lists");
        apoio::PastaTemporaria pasta, marcas;
        apoio::escreverFicheiro(pasta.caminho() / "scores.txt", "ana 300\n");
        const fs::path marca = marcas.caminho() / "a-escrever", ocupado = marcas.caminho() / "lista-espera";
        apoio::EmCurso a = apoio::iniciarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "zed\n0\n", 60,
                                              ambienteDe(caso.grava, {"PARTIDA=1", "MARCA=" + marca.string()}),
                                              {}, {caso.grava.jogo.string()});
        ASSERT_TRUE(apoio::esperarPorNota(marca)) << "the save never began";
        apoio::EmCurso lista = apoio::iniciarJogo(pasta.caminho(), "2\n0\n", 30,
                                                  ambienteDe(caso.lista, {"OCUPADO=" + ocupado.string()}), {},
                                                  {caso.lista.jogo.string()});
        EXPECT_TRUE(apoio::esperarPorNota(ocupado)) << "the listing did not wait for the lock";
        fs::remove(marca);
        const apoio::Execucao listada = apoio::esperarPor(lista);
        const apoio::Execucao gravada = apoio::esperarPor(a);
        ASSERT_TRUE(gravada.acabou && listada.acabou);
        EXPECT_NE(gravada.saida.find("(uma palavra): " + apoio::GRAVADA), std::string::npos);
        EXPECT_EQ(listada.saida, apoio::MENU + apoio::CABECALHO + apoio::linhaDaTabela(1, "ana", "300") +
                                     apoio::inicioDaLinha(2, "zed") + apoio::pontuacaoFinal(gravada.saida) + "\n" +
                                     apoio::SAI);
    }
}

}  // namespace
