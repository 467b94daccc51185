// Power cuts: the states a cut may leave, made by hand; then several games
// saving into a folder on a disk that loses power at a random moment
// (disco_sem_corrente), some of them right after a success line. Whatever the player was told was saved survives, the next
// game lists every line that survived, and its save stands apart from a
// tail of zeros.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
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
using apoio::terminaCom;

// A guard of the mount on ponto, for a test that is killed (at its time
// limit, ctest kills the test and every process below it, the disk's
// included, which leaves its mount behind, no longer connected): a process
// of its own, outside that tree and its process group, that waits until the
// end returned is closed, by the owner or by its death, and then unmounts
// ponto lazily, if it is still mounted. After the owner's own unmount it has
// nothing left to do.
int guardarMontagem(const fs::path& ponto) {
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return -1;
    const pid_t meio = fork();
    if (meio == 0) {
        if (fork() != 0) _exit(0);  // the guard is left to init
        setsid();
        // Nothing of the test's is kept open: no pipe of its waits for the guard.
        const int nada = open("/dev/null", O_RDWR);
        for (int d = 0; d < 3; ++d) dup2(nada, d);
        for (int d = 3; d < 1024; ++d)
            if (d != tubo[0]) close(d);
        char c;
        while (read(tubo[0], &c, 1) != 0 && errno == EINTR) {
        }
        if (geteuid() == 0) {
            (void)umount2(ponto.c_str(), MNT_DETACH);
        } else {
            execlp("fusermount3", "fusermount3", "-quz", ponto.c_str(), static_cast<char*>(nullptr));
        }
        _exit(0);
    }
    close(tubo[0]);
    if (meio > 0) waitpid(meio, nullptr, 0);
    return tubo[1];
}

// The disk, mounted for the object's lifetime; given operacoes, its power goes
// at the operation after that many. Its mount is guarded, should the test
// be killed.
class Disco {
public:
    Disco(const fs::path& ponto, const fs::path& estado, const std::string& modo, long operacoes = -1)
        : ponto_(ponto), registo_(estado.parent_path() / "disco.log") {
        const fs::path& registo = registo_;
        guarda_ = guardarMontagem(ponto);
        const std::string depois = std::to_string(operacoes);
        pid_ = fork();
        if (pid_ == 0) {
            const int d = open(registo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (d >= 0) {
                dup2(d, 1);
                dup2(d, 2);
            }
            if (operacoes < 0)
                execl(QUIMBERLOSTAN_DISCO, QUIMBERLOSTAN_DISCO, ponto.c_str(), estado.c_str(), modo.c_str(),
                      static_cast<char*>(nullptr));
            else
                execl(QUIMBERLOSTAN_DISCO, QUIMBERLOSTAN_DISCO, ponto.c_str(), estado.c_str(), modo.c_str(),
                      depois.c_str(), static_cast<char*>(nullptr));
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
        if (guarda_ >= 0) close(guarda_);
        guarda_ = -1;
    }

    // Once unmounted: the operations the disk was asked for.
    long operacoes() const {
        const std::string registo = apoio::lerFicheiro(registo_);
        const std::size_t onde = registo.rfind("operacoes: ");
        return onde == std::string::npos ? -1 : std::stol(registo.substr(onde + 11));
    }

private:
    fs::path ponto_, registo_;
    pid_t pid_ = -1;
    bool montado_ = false;
    int guarda_ = -1;  // the guard's end: closed, the guard unmounts if need be
};

// Whether anything is mounted on ponto, as this process sees the mounts.
bool montadoEm(const fs::path& ponto) {
    std::istringstream montagens(apoio::lerFicheiro("/proc/self/mountinfo"));
    for (std::string linha; std::getline(montagens, linha);) {
        std::istringstream campos(linha);
        std::string id, pai, dispositivo, raiz, onde;
        campos >> id >> pai >> dispositivo >> raiz >> onde;
        if (onde == ponto.string()) return true;
    }
    return false;
}

TEST(Disco, TesteMortoNaoDeixaMontagem) {
    // A test killed with all its processes, as ctest kills one at its time
    // limit: the disk it mounted goes too, and its guard unmounts it.
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: FUSE cannot mount here";
    apoio::PastaTemporaria base;
    const fs::path ponto = base.caminho() / "ponto", estado = base.caminho() / "estado";
    fs::create_directory(ponto);
    fs::create_directory(estado);
    int montado[2];
    ASSERT_EQ(pipe(montado), 0);
    const pid_t teste = fork();
    if (teste == 0) {
        setpgid(0, 0);
        close(montado[0]);
        Disco disco(ponto, estado, "perde");
        if (disco.montado() && write(montado[1], "m", 1) == 1) pause();
        _exit(1);
    }
    close(montado[1]);
    char c = 0;
    const bool foiMontado = read(montado[0], &c, 1) == 1;
    close(montado[0]);
    kill(-teste, SIGKILL);  // the test and the disk below it
    waitpid(teste, nullptr, 0);
    ASSERT_TRUE(foiMontado) << "the disk did not mount";
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (montadoEm(ponto) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(montadoEm(ponto)) << "the killed test left its disk mounted";
}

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

// Whether the line was saved whole in the file a cut left: at its start or
// after a line break, the zeros of a cut read as line breaks.
bool ficou(std::string conteudo, const std::string& linha) {
    for (char& c : conteudo)
        if (c == '\0') c = '\n';
    return ("\n" + conteudo).find("\n" + linha + "\n") != std::string::npos;
}

// The next game, on the disk as it came back into the folder estado, lists
// every line that survived, then saves its own apart from them.
void verificarJogoSeguinte(const fs::path& estado) {
    const fs::path scores = estado / "scores.txt";
    const bool existe = fs::exists(scores);
    const std::string tabela = apoio::linhasDaTabela(existe ? apoio::lerFicheiro(scores) : "");
    const apoio::Execucao depois =
        apoio::executarJogo(estado, "2\n1\n" + apoio::tirosFalhados(7) + "depois\n2\n0\n", 20, apoio::comHoraFixa(7));
    const std::string primeira = existe ? CABECALHO + tabela : SEM_PONTUACOES;
    EXPECT_EQ(depois.saida.substr(MENU.size(), primeira.size()), primeira);
    const int linhasAntes = apoio::contar(tabela, "\n");
    const std::string ultima =
        GRAVADA + MENU + CABECALHO + tabela + apoio::linhaDaTabela(linhasAntes + 1, "depois", "0") + SAI;
    EXPECT_EQ(depois.saida.substr(depois.saida.size() - std::min(depois.saida.size(), ultima.size())), ultima);
}

int contarGravadas(const fs::path& saida) {
    return apoio::contar(apoio::lerFicheiro(saida), GRAVADA);
}

// The states a cut may leave, made by hand, where no disk needs to lose
// power: each lists what survived, and the next save stands after it.
class EstadoDeUmCorte : public apoio::NumaPastaNova {};

TEST_F(EstadoDeUmCorte, EstadosQueUmCorteDeixaListamTudoEAGravacaoSeguinteSeSepara) {
    // After a power cut a file system may keep a file's new length but not
    // its bytes, which then read as zeros; or keep nothing; or leave a hole.
    // Each state lists what survived, and the next save is listed after it.
    auto zeros = [](std::size_t n) { return std::string(n, '\0'); };
    const struct {
        const char* estado;
        std::optional<std::string> conteudo;  // no file at all
        std::vector<std::string> antes;       // the rows listed before the save
    } casos[] = {
        {"no file", std::nullopt, {}},
        {"empty", "", {}},
        {"zeros only", zeros(4096), {}},
        {"a line, then 12 zeros", "ana 300\n" + zeros(12), {"ana 300"}},
        {"a line, then a page of zeros", "ana 300\n" + zeros(4096), {"ana 300"}},
        {"a line, then zeros to the read buffer's end", "ana 300\n" + zeros(16384 - 8), {"ana 300"}},
        {"a line, then zeros one past it", "ana 300\n" + zeros(16384 - 7), {"ana 300"}},
        {"a line, then a MiB of zeros", "ana 300\n" + zeros(1 << 20), {"ana 300"}},
        {"a torn score, then zeros", "ana 300\nbia 3" + zeros(600), {"ana 300", "bia 3"}},
        {"zeros, then lines", zeros(20000) + "ana 300\nrui 1\n", {"ana 300", "rui 1"}},
        {"lines between zeros", "ana 300\n" + zeros(4096) + "bia 7\n" + zeros(40000), {"ana 300", "bia 7"}},
    };
    for (const auto& caso : casos) {
        std::error_code nada;
        fs::remove(scores(), nada);
        if (caso.conteudo) apoio::escreverFicheiro(scores(), *caso.conteudo);
        const apoio::Execucao e = apoio::executarJogo(
            pasta.caminho(), "2\n1\n" + apoio::tirosFalhados(7) + "zed\n2\n0\n", 10, apoio::comHoraFixa(7));
        const std::string antes = caso.conteudo ? CABECALHO + apoio::linhasDaTabela(caso.antes) : SEM_PONTUACOES;
        std::vector<std::string> depois = caso.antes;
        depois.push_back("zed 0");
        EXPECT_EQ(e.saida.substr(MENU.size(), antes.size()), antes) << caso.estado;
        EXPECT_TRUE(terminaCom(e.saida, GRAVADA + MENU + CABECALHO + apoio::linhasDaTabela(depois) + SAI)) << caso.estado;
        // The saved line stands on a line of its own, after whatever was there.
        EXPECT_TRUE(terminaCom(apoio::lerFicheiro(scores()), (caso.conteudo && !caso.conteudo->empty() &&
                                                                      caso.conteudo->back() != '\n'
                                                                  ? "\n"
                                                                  : "") +
                                                                 std::string("zed 0\n")))
            << caso.estado;
    }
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
            for (int j = 0; j < JOGOS; ++j) {
                jogos.push_back(apoio::iniciarJogo(ponto, apoio::sessaoDePartidas(j, PARTIDAS), 60,
                                                   apoio::comHoraFixa(1000 + static_cast<unsigned>(j)),
                                                   [] { return setpgid(0, 0) == 0; }));
                // Set on both sides, so that it is so before either goes on.
                setpgid(jogos.back().pid, jogos.back().pid);
            }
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
            // The machine is gone: so is every process of the games, before
            // the disk comes back; none may still hold a file or a folder
            // of the disk when it is unmounted. A game's file opener is its
            // child, in its process group: as the game dies it passes to
            // this test, which reaps it.
            (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
            for (apoio::EmCurso& jogo : jogos) kill(-jogo.pid, SIGKILL);
            for (int j = 0; j < JOGOS; ++j) {
                const pid_t grupo = jogos[static_cast<std::size_t>(j)].pid;
                const apoio::Execucao e = apoio::esperarPor(jogos[static_cast<std::size_t>(j)]);
                while (waitpid(-grupo, nullptr, 0) > 0 || errno == EINTR) {
                }
                for (const std::string& linha : confirmadas(e.saida, j)) ditas.push_back(linha);
            }
            // The disk's guard, made next run, must not become this test's.
            (void)prctl(PR_SET_CHILD_SUBREAPER, 0);
        }

        // Every save the player was told of is there, whole.
        const fs::path scores = estado / "scores.txt";
        std::string conteudo = fs::exists(scores) ? apoio::lerFicheiro(scores) : "";
        for (const std::string& linha : ditas) {
            EXPECT_TRUE(ficou(conteudo, linha)) << linha << " was confirmed, and lost";
            perdidas += ficou(conteudo, linha) ? 0 : 1;
        }
        gravadas += static_cast<int>(ditas.size());
        EXPECT_EQ(conteudo.rfind(antes, 0), 0u) << "what was there before the run";

        verificarJogoSeguinte(estado);
    }
    std::printf("%s: %d runs, %d saves confirmed before the cut, %d of them lost\n", modo.c_str(), CORRIDAS,
                gravadas, perdidas);
    EXPECT_EQ(perdidas, 0);
}

INSTANTIATE_TEST_SUITE_P(Modos, Corte, testing::Values("perde", "zeros", "nomes"),
                         [](const testing::TestParamInfo<const char*>& modo) { return std::string(modo.param); });

// A save whose line reached the disk, and whose name's folder then could
// not be synced: the game says it failed and takes the line back. A power
// cut right after it, in every way a cut may lose what was not synced,
// brings the line back in none, for the cut-back was synced too.
TEST(CorteDepoisDeFalhar, LinhaRetiradaNaoVoltaComUmCorte) {
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: FUSE cannot mount here";
    for (const char* modo : {"perde", "zeros", "nomes", "fica"}) {
        SCOPED_TRACE(modo);
        apoio::PastaTemporaria base;
        const fs::path ponto = base.caminho() / "ponto", estado = base.caminho() / "estado";
        fs::create_directory(ponto);
        fs::create_directory(estado);
        apoio::escreverFicheiro(estado / "scores.txt", "velho 1\n");
        std::string linha;
        {
            Disco disco(ponto, estado, modo);
            ASSERT_TRUE(disco.montado());
            // The first fsync is the folder's: the line's own is fdatasync.
            const apoio::Execucao e = apoio::executarJogo(ponto, "1\n" + apoio::cinquentaTiros() + "ze\n0\n", 20,
                                                          apoio::comInjetor({"FALHA=fsync:1:EIO"}));
            EXPECT_TRUE(terminaCom(e.saida, apoio::PEDE_NOME + apoio::ERRO_FICHEIRO + SAI)) << e.saida;
            linha = "ze " + apoio::pontuacaoFinal(e.saida);
            disco.cortar();
        }
        const std::string conteudo = apoio::lerFicheiro(estado / "scores.txt");
        EXPECT_FALSE(ficou(conteudo, linha)) << "the line taken back came back: " << conteudo;
        EXPECT_EQ(conteudo.rfind("velho 1\n", 0), 0u);
        verificarJogoSeguinte(estado);
    }
}

// A cut after every operation of one save, in every way a cut may lose
// what was not synced: the disk's power goes at the operation after the
// n-th, for every n from none to all the save asked for. If the game said
// the line was saved, it survived; and the next game lists and saves.
struct Inicio {
    const char* nome;
    const char* antes;  // scores.txt before the save; "" for none
    bool recente;       // written through the disk just before, then renamed into place, its folder not synced
};

// Shown by the test runner (and so in ctest's names) by its name, not by
// its bytes, whose pointers change from run to run.
void PrintTo(const Inicio& inicio, std::ostream* saida) { *saida << inicio.nome; }

class CorteEmCadaOperacao : public testing::TestWithParam<Inicio> {};

// What an editor does: a new file, its bytes synced, renamed over the name;
// false if the power went first.
bool porNoLugar(const fs::path& pasta, const std::string& conteudo) {
    const fs::path novo = pasta / "scores.novo";
    const int d = open(novo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (d < 0) return false;
    const bool escrito = write(d, conteudo.data(), conteudo.size()) == static_cast<ssize_t>(conteudo.size()) &&
                         fdatasync(d) == 0;
    close(d);
    return escrito && rename(novo.c_str(), (pasta / "scores.txt").c_str()) == 0;
}

TEST_P(CorteEmCadaOperacao, OQueFoiDitoGravadoSobrevive) {
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: FUSE cannot mount here";
    const std::string antes = GetParam().antes;
    const std::string entrada = "1\n" + apoio::cinquentaTiros() + "ze\n0\n";
    // One game's save on a disk whose power stays, then cut at its end;
    // whether it said it saved, and how many operations it asked for.
    // -1 when the power went before the save began.
    auto gravar = [&](const fs::path& base, const std::string& modo, long limite, bool& gravada) {
        const fs::path ponto = base / "ponto", estado = base / "estado";
        fs::create_directories(ponto);
        fs::create_directories(estado);
        if (!antes.empty() && !GetParam().recente) apoio::escreverFicheiro(estado / "scores.txt", antes);
        // The operations of the file put in place count too: the cut may
        // come before the save begins.
        Disco disco(ponto, estado, modo, limite);
        if (!disco.montado() || (GetParam().recente && !porNoLugar(ponto, antes))) return -1L;
        const apoio::Execucao e = apoio::executarJogo(ponto, entrada, 20);
        EXPECT_TRUE(e.acabou && e.estado == 0);
        gravada = apoio::terminaCom(e.saida, GRAVADA + SAI);
        disco.cortar();
        disco.desmontar();
        return disco.operacoes();
    };
    bool gravada = false;
    long total = 0;
    std::string linha;
    {
        apoio::PastaTemporaria base;
        total = gravar(base.caminho(), "perde", -1, gravada);
        ASSERT_GT(total, 0);
        ASSERT_TRUE(gravada) << "with the power on";
        const std::string depois = apoio::lerFicheiro(base.caminho() / "estado" / "scores.txt");
        linha = depois.substr(antes.size(), depois.size() - antes.size() - 1);
    }
    int cortes = 0, ditas = 0;
    for (long n = 0; n <= total; ++n) {
        for (const char* modo : {"perde", "zeros", "nomes", "fica"}) {
            SCOPED_TRACE(std::string(modo) + ", cut after " + std::to_string(n) + " of " + std::to_string(total));
            apoio::PastaTemporaria base;
            if (gravar(base.caminho(), modo, n, gravada) < 0) continue;
            ++cortes;
            const fs::path scores = base.caminho() / "estado" / "scores.txt";
            const std::string conteudo = fs::exists(scores) ? apoio::lerFicheiro(scores) : "";
            if (!GetParam().recente) {
                EXPECT_EQ(conteudo.rfind(antes, 0), 0u) << "what was there before the save";
            }
            if (gravada) {
                ++ditas;
                EXPECT_TRUE(ficou(conteudo, linha)) << "said saved, and lost: " << conteudo;
            }
            verificarJogoSeguinte(base.caminho() / "estado");
        }
    }
    std::printf("%s: %ld operations, %d cuts, %d of them after the save was confirmed\n", GetParam().nome, total,
                cortes, ditas);
    EXPECT_GT(ditas, 0);
}

INSTANTIATE_TEST_SUITE_P(Ficheiros, CorteEmCadaOperacao,
                         testing::Values(Inicio{"SemFicheiro", "", false}, Inicio{"ComLinhas", "velho 1\n", false},
                                         Inicio{"PostoNoLugarAgora", "velho 1\n", true}),
                         [](const testing::TestParamInfo<Inicio>& inicio) { return std::string(inicio.param.nome); });

}  // namespace
