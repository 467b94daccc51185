// Neighbours who are not honest: another user of a shared folder who plants
// links or swaps the file, and another tool that writes a new file over it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::cinquentaTiros;
using apoio::ERRO_FICHEIRO;
using apoio::GRAVADA;
using apoio::MENU;
using apoio::PEDE_NOME;
using apoio::pontuacaoFinal;
using apoio::SAI;
using apoio::SEM_PONTUACOES;

using apoio::terminaCom;

// Two ordinary users: the player, and a neighbour in the same shared folder.
constexpr uid_t JOGADOR = 65534, VIZINHO = 65533;

bool tornarSe(uid_t uid) {
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0 && geteuid() == uid;
}

// Runs corpo in a child that has become the user; true if it returned true.
bool como(uid_t uid, const std::function<bool()>& corpo) {
    const pid_t filho = fork();
    if (filho == 0) _exit(tornarSe(uid) && corpo() ? 0 : 1);
    int estado = 0;
    waitpid(filho, &estado, 0);
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// A folder shared by a group, not sticky, where both users may make and
// rename names (fs.protected_symlinks does not cover it), with a copy of
// the game both can run.
class Vizinhos : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "two ordinary users need the tests to run as root";
        fs::permissions(base.caminho(), fs::perms::all);
        partilhada = base.caminho() / "partilhada";
        privada = base.caminho() / "privada";
        fs::create_directory(partilhada);
        fs::permissions(partilhada, fs::perms::all);
        fs::create_directory(privada);
        ASSERT_EQ(chown(privada.c_str(), JOGADOR, JOGADOR), 0);
        fs::permissions(privada, fs::perms::owner_all);
        jogo = apoio::copiarJogo(base.caminho());
    }

    fs::path scores() const { return partilhada / "scores.txt"; }

    // The fault injector with its variables, from a copy the player can load too.
    apoio::Ambiente injetor(const apoio::Ambiente& variaveis) const {
        const fs::path preload = base.caminho() / "libinjetor.so";
        if (!fs::exists(preload)) {
            fs::copy_file(apoio::injetor(), preload);
            fs::permissions(preload, apoio::PARA_TODOS_LEREM);
        }
        apoio::Ambiente ambiente = apoio::comInjetor(variaveis);
        ambiente[0] = "LD_PRELOAD=" + preload.string();
        return ambiente;
    }

    apoio::Execucao jogar(const std::string& entrada, const apoio::Ambiente& ambiente = {}) {
        return apoio::executarPreparado(partilhada, {jogo.string()}, entrada, 20, ambiente,
                                        [] { return tornarSe(JOGADOR); });
    }

    apoio::PastaTemporaria base{apoio::baseAoAlcanceDeTodos()};
    fs::path partilhada, privada, jogo;
};

TEST_F(Vizinhos, LigacaoPlantadaPorOutroNaoESeguida) {
    // The neighbour points scores.txt at the player's private notes: the
    // table says there are no scores, and a save fails rather than append.
    const fs::path notas = privada / "notas.txt";
    ASSERT_TRUE(como(JOGADOR, [&] {
        apoio::escreverFicheiro(notas, "segredos\n");
        return chmod(notas.c_str(), 0600) == 0;
    }));
    ASSERT_TRUE(como(VIZINHO, [&] { return symlink(notas.c_str(), scores().c_str()) == 0; }));
    const apoio::Execucao e = jogar("2\n1\n" + cinquentaTiros() + "ana\n0\n");
    EXPECT_EQ(e.saida.substr(MENU.size(), SEM_PONTUACOES.size()), SEM_PONTUACOES);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI)) << e.saida.substr(e.saida.size() - 200);
    EXPECT_EQ(apoio::lerFicheiro(notas), "segredos\n");
    EXPECT_TRUE(fs::is_symlink(scores()));
}

TEST_F(Vizinhos, LigacoesDoProprioJogadorSaoSeguidas) {
    // The player's own links keep working: to a file elsewhere, relative or
    // absolute, through another link of the player's, or to a file that is
    // not there yet. One link of the neighbour's anywhere in the chain, and
    // it is not followed.
    const struct {
        const char* descricao;
        std::vector<std::pair<std::string, std::string>> ligacoes;  // name in the shared folder, target
        uid_t dono;                                                 // of the last link
        bool segue;
    } casos[] = {
        {"absolute", {{"scores.txt", "PRIVADA/pontos"}}, JOGADOR, true},
        {"relative", {{"scores.txt", "../privada/pontos"}}, JOGADOR, true},
        {"through a second link", {{"scores.txt", "meio"}, {"meio", "PRIVADA/pontos"}}, JOGADOR, true},
        {"through a neighbour's link", {{"scores.txt", "meio"}, {"meio", "PRIVADA/pontos"}}, VIZINHO, false},
        {"through a link of root's", {{"scores.txt", "meio"}, {"meio", "PRIVADA/pontos"}}, 0, true},
    };
    for (const auto& caso : casos) {
        for (const char* nome : {"scores.txt", "meio"}) (void)unlink((partilhada / nome).c_str());
        const fs::path pontos = privada / "pontos";
        ASSERT_TRUE(como(JOGADOR, [&] {
            apoio::escreverFicheiro(pontos, "ana 300\n");
            return true;
        }));
        for (std::size_t i = 0; i < caso.ligacoes.size(); ++i) {
            std::string alvo = caso.ligacoes[i].second;
            if (alvo.rfind("PRIVADA", 0) == 0) alvo = privada.string() + alvo.substr(7);
            const fs::path nome = partilhada / caso.ligacoes[i].first;
            const uid_t dono = i + 1 == caso.ligacoes.size() ? caso.dono : JOGADOR;
            ASSERT_TRUE(como(dono, [&] { return symlink(alvo.c_str(), nome.c_str()) == 0; })) << caso.descricao;
        }
        const apoio::Execucao e = jogar("2\n1\n" + cinquentaTiros() + "rui\n0\n");
        if (caso.segue) {
            const std::string tabela = CABECALHO + apoio::linhaDaTabela(1, "ana", "300");
            EXPECT_EQ(e.saida.substr(MENU.size(), tabela.size()), tabela) << caso.descricao;
            EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI)) << caso.descricao;
            EXPECT_EQ(apoio::lerFicheiro(pontos), "ana 300\nrui " + pontuacaoFinal(e.saida) + "\n") << caso.descricao;
        } else {
            EXPECT_EQ(e.saida.substr(MENU.size(), SEM_PONTUACOES.size()), SEM_PONTUACOES) << caso.descricao;
            EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI)) << caso.descricao;
            EXPECT_EQ(apoio::lerFicheiro(pontos), "ana 300\n") << caso.descricao;
        }
    }
}

TEST_F(Vizinhos, LigacaoDoVizinhoAMeioDoCaminhoNaoESeguida) {
    // The player's link, scores.txt -> equipa/s.txt, leads through a folder
    // of the shared folder's. The neighbour moves that folder aside and puts
    // a link of his own in its place, to a folder of his or to /: the link
    // in the middle of the player's path is the neighbour's, so the table
    // says there are no scores, a save fails, and neither his file nor the
    // player's changes.
    const fs::path equipa = partilhada / "equipa", dele = base.caminho() / "do_vizinho";
    ASSERT_TRUE(como(JOGADOR, [&] {
        fs::create_directory(equipa);
        apoio::escreverFicheiro(equipa / "s.txt", "ana 300\n");
        return symlink("equipa/s.txt", scores().c_str()) == 0;
    }));
    ASSERT_TRUE(como(VIZINHO, [&] {
        fs::create_directory(dele);
        apoio::escreverFicheiro(dele / "s.txt", "vizinho 1\n");
        return chmod((dele / "s.txt").c_str(), 0666) == 0;
    }));
    // First, as the player made it: listed and saved.
    const apoio::Execucao antes = jogar("2\n1\n" + cinquentaTiros() + "rui\n0\n");
    EXPECT_EQ(antes.saida.substr(MENU.size(), CABECALHO.size()), CABECALHO);
    EXPECT_TRUE(terminaCom(antes.saida, PEDE_NOME + GRAVADA + SAI));
    const std::string doJogador = apoio::lerFicheiro(equipa / "s.txt");
    ASSERT_TRUE(como(VIZINHO, [&] { return rename(equipa.c_str(), (partilhada / "antiga").c_str()) == 0; }));
    for (const fs::path& alvo : {dele, fs::path("/")}) {
        SCOPED_TRACE(alvo);
        (void)unlink(equipa.c_str());
        ASSERT_TRUE(como(VIZINHO, [&] { return symlink(alvo.c_str(), equipa.c_str()) == 0; }));
        const apoio::Execucao e = jogar("2\n1\n" + cinquentaTiros() + "ze\n0\n");
        EXPECT_EQ(e.saida.substr(MENU.size(), SEM_PONTUACOES.size()), SEM_PONTUACOES);
        EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI));
        EXPECT_EQ(apoio::lerFicheiro(dele / "s.txt"), "vizinho 1\n");
        EXPECT_EQ(apoio::lerFicheiro(partilhada / "antiga" / "s.txt"), doJogador);
        EXPECT_FALSE(fs::exists("/s.txt"));
    }
}

TEST_F(Vizinhos, LigacaoDoVizinhoDepoisDaDoJogadorNaoESeguida) {
    // The first save goes through the player's own link; while the listing
    // after it reads (held at its first read), the neighbour's link takes
    // the name. The second save refuses it: it neither writes where the
    // player's link led before nor where the neighbour's leads.
    const fs::path pontos = privada / "pontos", armadilha = partilhada / "armadilha", novo = partilhada / "novo";
    ASSERT_TRUE(como(JOGADOR, [&] { return symlink(pontos.c_str(), scores().c_str()) == 0; }));
    ASSERT_TRUE(como(VIZINHO, [&] { return symlink(armadilha.c_str(), novo.c_str()) == 0; }));
    apoio::PastaTemporaria marcas{apoio::baseAoAlcanceDeTodos()};
    fs::permissions(marcas.caminho(), fs::perms::all);
    const fs::path marca = marcas.caminho() / "a-ler";
    apoio::EmCurso emCurso = apoio::iniciarJogo(partilhada, "1\n" + cinquentaTiros() + "rui\n2\n1\n" + cinquentaTiros() + "ze\n0\n",
                                                20, injetor({"PAUSA=read:1", "MARCA=" + marca.string()}),
                                                [] { return tornarSe(JOGADOR); }, {jogo.string()});
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!apoio::notado(marca) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(apoio::notado(marca)) << "the listing never read";
    ASSERT_TRUE(como(VIZINHO, [&] { return rename(novo.c_str(), scores().c_str()) == 0; }));
    fs::remove(marca);
    const apoio::Execucao e = apoio::esperarPor(emCurso);
    EXPECT_EQ(apoio::contar(e.saida, PEDE_NOME + GRAVADA), 1);
    EXPECT_NE(e.saida.find(CABECALHO + apoio::inicioDaLinha(1, "rui")), std::string::npos);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI));
    EXPECT_EQ(apoio::lerFicheiro(pontos), "rui " + pontuacaoFinal(e.saida) + "\n");
    EXPECT_FALSE(fs::exists(armadilha));
}

TEST_F(Vizinhos, LigacaoDoJogadorParaFicheiroQueNaoExisteCriaOAlvo) {
    const fs::path pontos = privada / "novo";
    ASSERT_TRUE(como(JOGADOR, [&] { return symlink(pontos.c_str(), scores().c_str()) == 0; }));
    const apoio::Execucao e = jogar("1\n" + cinquentaTiros() + "rui\n0\n");
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI));
    EXPECT_EQ(apoio::lerFicheiro(pontos), "rui " + pontuacaoFinal(e.saida) + "\n");
}

TEST_F(Vizinhos, TrocaEntreFicheiroELigacaoNuncaAbreODispositivo) {
    // The neighbour swaps scores.txt between a file and a link to a device
    // as fast as it can, while the player lists and saves, hundreds of
    // times. A check of the name before the open can lose that race; only
    // the open itself, which follows no link of the neighbour's, cannot.
    apoio::PastaTemporaria marcas{apoio::baseAoAlcanceDeTodos()};
    const fs::path aberturas = marcas.caminho() / "dispositivos";
    fs::permissions(marcas.caminho(), fs::perms::all);
    const fs::path ficheiro = partilhada / "ficheiro", ligacao = partilhada / "ligacao";
    const pid_t vizinho = fork();
    if (vizinho == 0) {
        if (!tornarSe(VIZINHO)) _exit(1);
        const std::string alvo = scores().string();
        for (;;) {
            const int d = ::open(ficheiro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (d >= 0) {
                (void)!write(d, "ana 300\n", 8);
                close(d);
            }
            (void)rename(ficheiro.c_str(), alvo.c_str());
            (void)!symlink("/dev/null", ligacao.c_str());
            (void)rename(ligacao.c_str(), alvo.c_str());
        }
    }
    const apoio::Ambiente ambiente = injetor({"REGISTO=" + aberturas.string()});
    constexpr int CORRIDAS = 300;
    int terminadas = 0;
    int dispositivos = 0;
    for (int corridas = 0; corridas < CORRIDAS; ++corridas) {
        const apoio::Execucao e = jogar(corridas % 2 == 0 ? "2\n0\n" : "1\n" + cinquentaTiros() + "rui\n0\n", ambiente);
        terminadas += e.acabou && e.estado == 0 ? 1 : 0;
        dispositivos += apoio::contar(apoio::lerFicheiro(aberturas), "aberto dispositivo");
        fs::remove(aberturas);
    }
    kill(vizinho, SIGKILL);
    waitpid(vizinho, nullptr, 0);
    EXPECT_EQ(terminadas, CORRIDAS);
    EXPECT_EQ(dispositivos, 0) << "opened a device";
}

// A swap during every call: each use of each call of a save and of a
// listing is held, and meanwhile something else takes the name: a FIFO of
// the neighbour's, a device through a link of root's, the neighbour's link
// or hard link to the player's private notes, or a new file renamed over
// it. No FIFO or device is ever opened, nothing is written but into the
// file the name leads to, and a save said done is there. (A swap once the
// save has last looked at the name comes after the save, as any later
// swap would: its line is then in the file that had the name.)
TEST_F(Vizinhos, UmaTrocaEmCadaChamada) {
    const fs::path notas = privada / "notas.txt", troca = partilhada / "troca";
    ASSERT_TRUE(como(JOGADOR, [&] {
        apoio::escreverFicheiro(notas, "segredos\n");
        return chmod(notas.c_str(), 0600) == 0;
    }));
    const struct {
        const char* descricao;
        std::function<bool()> trocar;
    } trocas[] = {
        {"a FIFO of the neighbour's",
         [&] { return como(VIZINHO, [&] { return mkfifo(troca.c_str(), 0666) == 0 && rename(troca.c_str(), scores().c_str()) == 0; }); }},
        {"a device through a link of root's",
         [&] { return symlink("/dev/null", troca.c_str()) == 0 && rename(troca.c_str(), scores().c_str()) == 0; }},
        {"the neighbour's link to the player's notes",
         [&] { return como(VIZINHO, [&] { return symlink(notas.c_str(), troca.c_str()) == 0 && rename(troca.c_str(), scores().c_str()) == 0; }); }},
        // Made by root, as a neighbour may where fs.protected_hardlinks is 0.
        {"a hard link to the player's notes",
         [&] { return link(notas.c_str(), troca.c_str()) == 0 && rename(troca.c_str(), scores().c_str()) == 0; }},
        {"a new file renamed over the name", [&] {
             return como(VIZINHO, [&] {
                 apoio::escreverFicheiro(troca, "ana 300\nbia 7\n");
                 return chmod(troca.c_str(), 0666) == 0 && rename(troca.c_str(), scores().c_str()) == 0;
             });
         }},
    };
    apoio::PastaTemporaria marcas{apoio::baseAoAlcanceDeTodos()};
    fs::permissions(marcas.caminho(), fs::perms::all);
    const fs::path registo = marcas.caminho() / "registo", marca = marcas.caminho() / "a-espera";
    auto repor = [&] {
        for (const char* nome : {"scores.txt", "troca"}) (void)unlink((partilhada / nome).c_str());
        return como(JOGADOR, [&] {
            apoio::escreverFicheiro(scores(), "ana 300\n");
            apoio::escreverFicheiro(notas, "segredos\n");
            return true;
        });
    };
    // The file the name leads to now, as the player would read it; empty
    // for anything that is not a file (a FIFO is not read).
    auto lido = [&] {
        std::error_code erro;
        return fs::is_regular_file(scores(), erro) ? apoio::lerFicheiro(scores()) : std::string();
    };
    int corridas = 0, seguras = 0;
    for (const std::string& entrada : {"1\n" + cinquentaTiros() + "ze\n0\n", std::string("2\n0\n")}) {
        ASSERT_TRUE(repor());
        fs::remove(registo);
        jogar(entrada, injetor({"REGISTO=" + registo.string()}));
        const std::vector<apoio::Chamada> chamadas = apoio::chamadasRegistadas(registo);
        ASSERT_FALSE(chamadas.empty());
        std::size_t ultimaVista = 0;
        for (std::size_t i = 0; i < chamadas.size(); ++i)
            if (chamadas[i].nome == "open") ultimaVista = i;
        for (std::size_t i = 0; i < chamadas.size(); ++i) {
            const apoio::Chamada& chamada = chamadas[i];
            for (const auto& t : trocas) {
                const std::string pausa = chamada.nome + ":" + std::to_string(chamada.uso);
                SCOPED_TRACE(pausa + ", " + t.descricao + (entrada.size() > 4 ? ", save" : ", listing"));
                ASSERT_TRUE(repor());
                fs::remove(registo);
                fs::remove(marca);
                const int original = ::open(scores().c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(original, 0);
                apoio::EmCurso emCurso = apoio::iniciarJogo(
                    partilhada, entrada, 20, injetor({"PAUSA=" + pausa, "MARCA=" + marca.string(), "REGISTO=" + registo.string()}),
                    [] { return tornarSe(JOGADOR); }, {jogo.string()});
                while (!apoio::notado(marca) && !apoio::acabou(emCurso.pid))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                const bool seguro = apoio::notado(marca);
                EXPECT_TRUE(seguro) << "the call was never made";
                if (seguro) {
                    EXPECT_TRUE(t.trocar()) << "the swap failed";
                }
                fs::remove(marca);
                const apoio::Execucao e = apoio::esperarPor(emCurso);
                ++corridas;
                seguras += seguro ? 1 : 0;
                EXPECT_TRUE(e.acabou && e.estado == 0);
                EXPECT_EQ(apoio::contar(apoio::lerFicheiro(registo), "aberto dispositivo"), 0) << "opened a FIFO or a device";
                EXPECT_EQ(apoio::lerFicheiro(notas), "segredos\n") << "wrote into the player's notes";
                const std::string agora = lido();
                std::string antigo(4096, '\0');
                antigo.resize(static_cast<std::size_t>(std::max<ssize_t>(0, pread(original, antigo.data(), antigo.size(), 0))));
                close(original);
                const std::string linha = "\nze " + pontuacaoFinal(e.saida) + "\n";
                if (terminaCom(e.saida, GRAVADA + SAI)) {
                    const bool aqui = terminaCom(agora, linha) && apoio::contar(agora, "\nze ") == 1;
                    const bool antes = i > ultimaVista && antigo == "ana 300" + linha;
                    EXPECT_TRUE(aqui || antes) << "said saved, and the name leads to: " << agora;
                } else {
                    EXPECT_EQ(apoio::contar(agora, "\nze "), 0) << "said not saved, and the name leads to the line";
                    EXPECT_EQ(apoio::contar(antigo, "\nze "), 0) << "said not saved, and the line stayed";
                }
            }
        }
    }
    std::printf("%d runs, %d of them held and swapped\n", corridas, seguras);
}

TEST_F(Vizinhos, LigacaoFisicaSoEUsadaNumaPastaDoJogador) {
    // A second name for the player's notes, in the shared folder (made by
    // root here, as a neighbour may where fs.protected_hardlinks is 0), is
    // no score file: the table is empty and a save fails, writing nothing.
    // The player's own second name, in a folder only the player writes,
    // keeps working.
    const fs::path notas = privada / "notas.txt", pontos = privada / "pontos";
    ASSERT_TRUE(como(JOGADOR, [&] {
        apoio::escreverFicheiro(notas, "segredos\n");
        apoio::escreverFicheiro(pontos, "ana 300\n");
        return chmod(notas.c_str(), 0600) == 0 && link(pontos.c_str(), (privada / "scores.txt").c_str()) == 0;
    }));
    ASSERT_EQ(link(notas.c_str(), scores().c_str()), 0);
    const apoio::Execucao alheia = jogar("2\n1\n" + cinquentaTiros() + "rui\n0\n");
    EXPECT_EQ(alheia.saida.rfind(MENU + SEM_PONTUACOES, 0), 0u);
    EXPECT_TRUE(terminaCom(alheia.saida, PEDE_NOME + ERRO_FICHEIRO + SAI));
    EXPECT_EQ(apoio::lerFicheiro(notas), "segredos\n");

    const apoio::Execucao propria = apoio::executarPreparado(privada, {jogo.string()}, "2\n1\n" + cinquentaTiros() + "rui\n0\n",
                                                             20, {}, [] { return tornarSe(JOGADOR); });
    EXPECT_EQ(propria.saida.rfind(MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "300"), 0), 0u);
    EXPECT_TRUE(terminaCom(propria.saida, PEDE_NOME + GRAVADA + SAI));
    EXPECT_EQ(apoio::lerFicheiro(pontos), "ana 300\nrui " + pontuacaoFinal(propria.saida) + "\n");
}

TEST(SemOPath, LigacoesSaoRecusadasEFicheirosUsados) {
    // Built for a system without O_PATH, the game cannot look at a link
    // without following it: even root's own link is refused, while a file
    // is listed and saved as ever.
    apoio::PastaTemporaria pasta;
    const fs::path scores = pasta.caminho() / "scores.txt", alvo = pasta.caminho() / "alvo.txt";
    const std::string sessao = "2\n1\n" + cinquentaTiros() + "rui\n0\n";
    apoio::escreverFicheiro(alvo, "ana 300\n");
    fs::create_symlink("alvo.txt", scores);
    const apoio::Execucao ligada = apoio::executarPrograma(pasta.caminho(), {QUIMBERLOSTAN_EXE_SEM_O_PATH}, sessao, 20);
    EXPECT_EQ(ligada.saida.rfind(MENU + SEM_PONTUACOES, 0), 0u);
    EXPECT_TRUE(terminaCom(ligada.saida, PEDE_NOME + ERRO_FICHEIRO + SAI));
    EXPECT_EQ(apoio::lerFicheiro(alvo), "ana 300\n");

    fs::remove(scores);
    fs::rename(alvo, scores);
    const apoio::Execucao direta = apoio::executarPrograma(pasta.caminho(), {QUIMBERLOSTAN_EXE_SEM_O_PATH}, sessao, 20);
    EXPECT_EQ(direta.saida.rfind(MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "300"), 0), 0u);
    EXPECT_TRUE(terminaCom(direta.saida, PEDE_NOME + GRAVADA + SAI));
    EXPECT_EQ(apoio::lerFicheiro(scores), "ana 300\nrui " + pontuacaoFinal(direta.saida) + "\n");
}

TEST(Renomeado, FicheiroPostoNoLugarDuranteAGravacaoFazFalhar) {
    // Another tool writes a new scores.txt and renames it over the old one
    // between the game's open and its write: the line went into the old
    // file, which the name no longer leads to.
    apoio::PastaTemporaria pasta, marcas;
    const fs::path scores = pasta.caminho() / "scores.txt", novo = pasta.caminho() / "scores.novo";
    const fs::path marca = marcas.caminho() / "a-escrever";
    apoio::escreverFicheiro(scores, "ana 300\n");
    apoio::escreverFicheiro(novo, "ana 300\nbia 7\n");
    apoio::EmCurso jogo = apoio::iniciarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n2\n0\n", 20,
                                             apoio::comInjetor({"PAUSA=write:1", "MARCA=" + marca.string()}));
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!apoio::notado(marca) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(apoio::notado(marca)) << "the game never wrote its line";
    fs::rename(novo, scores);
    fs::remove(marca);
    const apoio::Execucao e = apoio::esperarPor(jogo);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + MENU + CABECALHO +
                                        apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "bia", "7") + SAI));
    EXPECT_EQ(apoio::lerFicheiro(scores), "ana 300\nbia 7\n");
}

}  // namespace
