// Power cuts: several games save into a folder on a disk that loses power
// at a random moment (disco_sem_corrente), some of them right after a
// success line. Whatever the player was told was saved survives, the next
// game lists every line that survived, and its save stands apart from a
// tail of zeros.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::GRAVADA;
using apoio::MENU;
using apoio::SAI;
using apoio::SEM_PONTUACOES;

// The disk, mounted for the object's lifetime.
class Disco {
public:
    Disco(const fs::path& ponto, const fs::path& estado, const std::string& modo) : ponto_(ponto) {
        const fs::path registo = estado.parent_path() / "disco.log";
        pid_ = fork();
        if (pid_ == 0) {
            const int d = open(registo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (d >= 0) {
                dup2(d, 1);
                dup2(d, 2);
            }
            execl(QUIMBERLOSTAN_DISCO, QUIMBERLOSTAN_DISCO, ponto.c_str(), estado.c_str(), modo.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat st;
        while (stat((ponto / ".corte").c_str(), &st) != 0) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > limite) {
                pid_ = -1;
                ADD_FAILURE() << "the disk did not mount: " << apoio::lerFicheiro(registo);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        montado_ = true;
    }
    ~Disco() { desmontar(); }
    Disco(const Disco&) = delete;
    Disco& operator=(const Disco&) = delete;

    bool montado() const { return montado_; }

    void cortar() {
        const int d = open((ponto_ / ".corte").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(d, 0);
        EXPECT_EQ(write(d, "x", 1), 1);
        close(d);
    }

    // Unmounts and waits for the file system to end, so that nothing is
    // left mounted below a folder about to be removed.
    void desmontar() {
        if (montado_) {
            if (geteuid() == 0) {
                EXPECT_EQ(umount2(ponto_.c_str(), 0), 0) << ponto_;
            } else {
                const std::string comando = "fusermount3 -u '" + ponto_.string() + "'";
                EXPECT_EQ(std::system(comando.c_str()), 0);
            }
            montado_ = false;
        }
        if (pid_ > 0) {
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
                if (std::chrono::steady_clock::now() > limite) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                    ADD_FAILURE() << "the disk did not end after its unmount";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            pid_ = -1;
        }
    }

private:
    fs::path ponto_;
    pid_t pid_ = -1;
    bool montado_ = false;
};

// The lines a game was told it saved, "name score" each, in order: after
// each final score, the name it typed and the answer to the save. A match
// won before its 50th shot leaves shots unread, which then become its name
// and the next answers: from there on, the names typed are not known.
std::vector<std::string> confirmadas(const std::string& saida, int jogo) {
    static const std::regex gravacao(apoio::emRegex(apoio::FIM_DE_JOGO) + "(-?\\d+)" +
                                     apoio::emRegex(apoio::PONTOS + apoio::PEDE_NOME) + "(" +
                                     apoio::emRegex(apoio::GRAVADA) + "|" + apoio::emRegex(apoio::ERRO_FICHEIRO) + ")");
    std::vector<std::string> linhas;
    int partida = 0;
    for (std::sregex_iterator i(saida.begin(), saida.end(), gravacao), fim; i != fim; ++i, ++partida) {
        if (std::stoi((*i)[1].str()) > 1000) break;
        if ((*i)[2].str() == apoio::GRAVADA) linhas.push_back(apoio::nomeDaGravacao(jogo, partida) + " " + (*i)[1].str());
    }
    return linhas;
}

// The table's rows for a file, read as the game reads it: words separated
// by white space or NUL bytes, a name and a number for each entry, up to
// the first entry that is not one.
std::string linhasDaTabela(std::string conteudo) {
    for (char& c : conteudo)
        if (c == '\0') c = ' ';
    static const std::regex numero("[+-]?\\d+");
    std::istringstream palavras(conteudo);
    std::string nome, pontos, tabela;
    for (int posicao = 1; palavras >> nome >> pontos; ++posicao) {
        if (!std::regex_match(pontos, numero)) break;
        tabela += "#" + std::to_string(posicao) + "  | " + nome + " | " + std::to_string(std::stoi(pontos)) + "\n";
    }
    return tabela;
}

int contarGravadas(const fs::path& saida) {
    return apoio::contar(apoio::lerFicheiro(saida), GRAVADA);
}

class Corte : public testing::TestWithParam<const char*> {};

TEST_P(Corte, OQueFoiDitoGravadoSobreviveEOJogoSeguinteListaTudo) {
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: FUSE cannot mount here";
    const std::string modo = GetParam();
    constexpr int CORRIDAS = 8, JOGOS = 3, PARTIDAS = 400;
    std::random_device origem;
    const unsigned semente = origem();
    std::mt19937 acaso(semente);
    int gravadas = 0, perdidas = 0;
    for (int corrida = 0; corrida < CORRIDAS; ++corrida) {
        SCOPED_TRACE("mode " + modo + ", run " + std::to_string(corrida) + ", seed " + std::to_string(semente));
        apoio::PastaTemporaria base;
        const fs::path ponto = base.caminho() / "ponto", estado = base.caminho() / "estado";
        fs::create_directory(ponto);
        fs::create_directory(estado);
        // Every third run starts with no score file, so the cut may find
        // a file whose name was never synced.
        const std::string antes = corrida % 3 == 0 ? "" : "velho 1\n";
        if (!antes.empty()) apoio::escreverFicheiro(estado / "scores.txt", antes);

        std::vector<apoio::EmCurso> jogos;
        std::vector<std::string> ditas;
        {
            Disco disco(ponto, estado, modo);
            ASSERT_TRUE(disco.montado());
            for (int j = 0; j < JOGOS; ++j)
                jogos.push_back(apoio::iniciarJogo(ponto, apoio::sessaoDePartidas(j, PARTIDAS), 60,
                                                   apoio::comHoraFixa(1000 + static_cast<unsigned>(j))));
            if (corrida % 2 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(acaso() % 100));
            } else {
                // Right after a success line: the cut meets a save that has just been confirmed.
                const int alvo = 1 + static_cast<int>(acaso() % 8);
                const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (contarGravadas(jogos[0].es->caminho() / "saida") < alvo &&
                       std::chrono::steady_clock::now() < limite)
                    std::this_thread::yield();
            }
            disco.cortar();
            // The machine is gone: so are the games, before the disk comes back.
            for (apoio::EmCurso& jogo : jogos) kill(jogo.pid, SIGKILL);
            for (int j = 0; j < JOGOS; ++j) {
                const apoio::Execucao e = apoio::esperarPor(jogos[static_cast<std::size_t>(j)]);
                for (const std::string& linha : confirmadas(e.saida, j)) ditas.push_back(linha);
            }
        }

        // Every save the player was told of is there, whole.
        const fs::path scores = estado / "scores.txt";
        std::string conteudo = fs::exists(scores) ? apoio::lerFicheiro(scores) : "";
        std::string linhas = "\n" + conteudo;
        for (char& c : linhas)
            if (c == '\0') c = '\n';
        for (const std::string& linha : ditas) {
            const bool ficou = linhas.find("\n" + linha + "\n") != std::string::npos;
            EXPECT_TRUE(ficou) << linha << " was confirmed, and lost";
            perdidas += ficou ? 0 : 1;
        }
        gravadas += static_cast<int>(ditas.size());
        EXPECT_EQ(conteudo.rfind(antes, 0), 0u) << "what was there before the run";

        // The next game, on the disk as it came back, lists every line
        // that survived, then saves its own apart from them.
        const bool existe = fs::exists(scores);
        const std::string tabela = linhasDaTabela(conteudo);
        const apoio::Execucao depois = apoio::executarJogo(
            estado, "2\n1\n" + apoio::tirosFalhados(7) + "depois\n2\n0\n", 20, apoio::comHoraFixa(7));
        const std::string primeira = existe ? CABECALHO + tabela : SEM_PONTUACOES;
        EXPECT_EQ(depois.saida.substr(MENU.size(), primeira.size()), primeira);
        const int linhasAntes = apoio::contar(tabela, "\n");
        const std::string ultima = GRAVADA + MENU + CABECALHO + tabela + "#" + std::to_string(linhasAntes + 1) +
                                   "  | depois | 0\n" + SAI;
        EXPECT_EQ(depois.saida.substr(depois.saida.size() - std::min(depois.saida.size(), ultima.size())), ultima);
    }
    std::printf("%s: %d runs, %d saves confirmed before the cut, %d of them lost\n", modo.c_str(), CORRIDAS,
                gravadas, perdidas);
    EXPECT_EQ(perdidas, 0);
}

INSTANTIATE_TEST_SUITE_P(Modos, Corte, testing::Values("perde", "zeros", "nomes"),
                         [](const testing::TestParamInfo<const char*>& modo) { return std::string(modo.param); });

}  // namespace
