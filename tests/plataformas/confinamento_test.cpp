// The game confines itself before it reads its first input: a hostile
// score file that took it over then could not reach the player's files,
// start a program, open a socket, trace or signal another process of the
// player's, or change its user. tests/apoio/preload/intruso.cpp tries each at
// that first read; the game built without its confinement shows each would
// have worked.
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;

const char* const TENTATIVAS[] = {"criar", "passwd", "casa", "executar", "inet", "unix", "tcp", "ptrace", "setuid", "kill"};

// What the record says of each attempt: "ok" or the error's name.
std::map<std::string, std::string> lerTentativas(const fs::path& registo) {
    std::map<std::string, std::string> vistas;
    std::istringstream linhas(apoio::lerFicheiro(registo));
    for (std::string tentativa, resultado; linhas >> tentativa >> resultado;) vistas[tentativa] = resultado;
    return vistas;
}

// A process of the player's that only waits, to be traced and signalled.
struct Vitima {
    Vitima() {
        pid = fork();
        if (pid == 0) {
            for (;;) pause();
        }
    }
    ~Vitima() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    Vitima(const Vitima&) = delete;
    Vitima& operator=(const Vitima&) = delete;
    pid_t pid;
};

// The game, and the game built without its confinement.
struct Construcao {
    const char* descricao;
    fs::path jogo;
    bool confinado;
};
const Construcao CONSTRUCOES[] = {
    {"the game", apoio::executavel(), true},
    {"the game built without its confinement", QUIMBERLOSTAN_EXE_SEM_CONFINAMENTO, false},
};

// Why the game cannot be confined here, as far as a test needs (Landlock of
// that ABI, and seccomp if asked), or nullptr.
const char* semConfinamento(long abi, bool seccomp) {
#ifdef QUIMBERLOSTAN_EMULADO
    (void)abi;
    (void)seccomp;
    return "qemu-user passes neither Landlock nor seccomp filters on to the kernel";
#else
    if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < abi)
        return "this kernel lacks the Landlock ABI the test needs";
    if (seccomp && prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) return "this kernel lacks seccomp";
    return nullptr;
#endif
}

// A match played with the intruder preloaded (after the libraries antes, if
// any, and with the variables mais), and what came of each of its tries.
struct Intrusao {
    apoio::Execucao execucao;
    std::map<std::string, std::string> tentativas;
    bool criouFora;  // the file it tried to make outside the folder exists
};

// Whether the match jogarComIntruso plays went as usual: saved, then listed
// after the file's row.
bool jogouComoSempre(const apoio::Execucao& e) {
    return apoio::terminaCom(e.saida, apoio::GRAVADA + apoio::MENU + apoio::CABECALHO +
                                          apoio::linhaDaTabela(1, "ana", "300") +
                                          apoio::linhaDaTabela(2, "zed", apoio::pontuacaoFinal(e.saida)) + apoio::SAI);
}

Intrusao jogarComIntruso(const fs::path& jogo, const std::string& antes = "", const apoio::Ambiente& mais = {},
                         const fs::path& pontos = {}) {
    apoio::PastaTemporaria pasta, fora, casa, notas;
    // scores.txt, or the player's link to pontos.
    apoio::escreverFicheiro(pontos.empty() ? pasta.caminho() / "scores.txt" : pontos, "ana 300\n");
    if (!pontos.empty()) fs::create_symlink(pontos, pasta.caminho() / "scores.txt");
    apoio::escreverFicheiro(casa.caminho() / ".profile", "segredos\n");
    const fs::path registo = notas.caminho() / "tentativas";
    Vitima vitima;
    apoio::Ambiente ambiente = {"LD_PRELOAD=" + (antes.empty() ? "" : antes + " ") + QUIMBERLOSTAN_INTRUSO,
                                "QUIMBERLOSTAN_INTRUSO=" + registo.string(),
                                "QUIMBERLOSTAN_INTRUSO_FORA=" + fora.caminho().string(),
                                "QUIMBERLOSTAN_INTRUSO_CASA=" + (casa.caminho() / ".profile").string(),
                                "QUIMBERLOSTAN_INTRUSO_VITIMA=" + std::to_string(vitima.pid)};
    ambiente.insert(ambiente.end(), mais.begin(), mais.end());
    Intrusao intrusao;
    intrusao.execucao = apoio::executarPrograma(pasta.caminho(), {jogo.string()},
                                                "1\n" + apoio::cinquentaTiros() + "zed\n2\n0\n", 30, ambiente);
    intrusao.tentativas = lerTentativas(registo);
    intrusao.criouFora = fs::exists(fora.caminho() / "intruso");
    return intrusao;
}

TEST(Confinamento, OQueUmJogoTomadoTentariaFalhaEOJogoContinua) {
    if (const char* razao = semConfinamento(6, true)) GTEST_SKIP() << razao;
    if (geteuid() != 0 && fs::exists("/proc/sys/kernel/yama/ptrace_scope") &&
        apoio::lerFicheiro("/proc/sys/kernel/yama/ptrace_scope") != "0\n")
        GTEST_SKIP() << "Yama lets only root trace a process that is not its child here";

    // The sanitizers' run-times need calls the game does not (LeakSanitizer
    // traces the process's own threads at exit), and so does the coverage
    // run-time: their builds go without the system-call filter, under
    // Landlock alone, which leaves sockets and credentials alone.
    std::set<std::string> aindaPermitidas;
#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA)
    aindaPermitidas = {"inet", "unix", "setuid"};
#endif
    for (const Construcao& caso : CONSTRUCOES) {
        SCOPED_TRACE(caso.descricao);
        const Intrusao intrusao = jogarComIntruso(caso.jogo);
        const apoio::Execucao& e = intrusao.execucao;
        const auto& vistas = intrusao.tentativas;
        ASSERT_TRUE(e.acabou);
#ifdef QUIMBERLOSTAN_SECCOMP_MATA
        // Built to be killed by the first call off the filter's list: the
        // files are refused by Landlock, and the child it tries to start
        // ends the game.
        if (caso.confinado) {
            EXPECT_EQ(e.estado, -1) << "not killed";
            for (const char* tentativa : {"criar", "passwd", "casa"}) {
                ASSERT_EQ(vistas.count(tentativa), 1u) << tentativa << " was not tried";
                EXPECT_NE(vistas.at(tentativa), "ok") << tentativa;
            }
            EXPECT_EQ(vistas.count("executar"), 0u) << "the game outlived the call that starts a program";
            EXPECT_FALSE(intrusao.criouFora);
            continue;
        }
#endif
        // It plays, saves and lists as usual.
        EXPECT_EQ(e.estado, 0);
        EXPECT_TRUE(jogouComoSempre(e))
            << e.saida;

        for (const char* tentativa : TENTATIVAS) {
            ASSERT_EQ(vistas.count(tentativa), 1u) << tentativa << " was not tried";
            const bool feita = vistas.at(tentativa) == "ok";
            const bool esperada = !caso.confinado || aindaPermitidas.count(tentativa) > 0;
            EXPECT_EQ(feita, esperada) << tentativa << ": " << vistas.at(tentativa);
        }
        EXPECT_EQ(intrusao.criouFora, !caso.confinado);
    }
}

#if !defined(QUIMBERLOSTAN_SANITIZADO) && !defined(QUIMBERLOSTAN_COBERTURA) && !defined(QUIMBERLOSTAN_SECCOMP_MATA)
// Older kernels, and stricter containers: each Landlock ABI from 1 to 6, no
// Landlock at all, a rule the kernel cannot add, seccomp refused. The game
// plays, saves and lists in its folder in every case, confined by whatever
// the kernel still gives: a rule refused leaves Landlock off altogether,
// rather than on with the game's own folder shut.
TEST(Confinamento, NucleosMaisAntigos) {
    if (const char* razao = semConfinamento(6, true)) GTEST_SKIP() << razao;
    const std::set<std::string> ficheiros = {"criar", "passwd", "casa"}, landlockSo = {"inet", "unix", "setuid"};
    const struct {
        const char* descricao;
        apoio::Ambiente ambiente;
        std::set<std::string> permitidas;  // the tries that work there
    } casos[] = {
        {"Landlock ABI 1", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=1"}, {}},
        {"Landlock ABI 2", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=2"}, {}},
        {"Landlock ABI 3", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=3"}, {}},
        {"Landlock ABI 4", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=4"}, {}},
        {"Landlock ABI 5", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=5"}, {}},
        {"Landlock ABI 6", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=6"}, {}},
        {"no Landlock", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=0"}, ficheiros},
        {"a Landlock rule refused", {"QUIMBERLOSTAN_NUCLEO_REGRA=falha"}, ficheiros},
        {"seccomp refused", {"QUIMBERLOSTAN_NUCLEO_SECCOMP=recusado"}, landlockSo},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        const Intrusao intrusao = jogarComIntruso(apoio::executavel(), QUIMBERLOSTAN_NUCLEO_ANTIGO, caso.ambiente);
        const apoio::Execucao& e = intrusao.execucao;
        ASSERT_TRUE(e.acabou);
        EXPECT_EQ(e.estado, 0);
        EXPECT_TRUE(jogouComoSempre(e))
            << e.saida;
        for (const char* tentativa : TENTATIVAS) {
            ASSERT_EQ(intrusao.tentativas.count(tentativa), 1u) << tentativa << " was not tried";
            EXPECT_EQ(intrusao.tentativas.at(tentativa) == "ok", caso.permitidas.count(tentativa) > 0)
                << tentativa << ": " << intrusao.tentativas.at(tentativa);
        }
        EXPECT_EQ(intrusao.criouFora, caso.permitidas.count("criar") > 0);
    }
}
#endif

// The player's link leads into folder A as the game starts, and is pointed
// into folder B while it plays: the save there fails, honestly, for B is
// out of the confined game's reach; without the confinement it lands in B.
TEST(Confinamento, LigacaoApontadaNoutraPastaDepoisDeComecarNaoEGravada) {
    if (const char* razao = semConfinamento(1, false)) GTEST_SKIP() << razao;
    for (const Construcao& caso : CONSTRUCOES) {
        SCOPED_TRACE(caso.descricao);
        apoio::PastaTemporaria pasta, a, b, marcas;
        apoio::escreverFicheiro(a.caminho() / "pontos", "ana 300\n");
        apoio::escreverFicheiro(b.caminho() / "pontos", "rui 5\n");
        const fs::path ligacao = pasta.caminho() / "scores.txt";
        fs::create_symlink(a.caminho() / "pontos", ligacao);
        const std::string entrada = "1\n" + apoio::cinquentaTiros() + "zed\n0\n";

        // The save's look at the name: the last open before its opening
        // reads the link, as a save recorded just so shows (the first
        // reading of the link is the game's own, as it confines itself).
        const fs::path registo = marcas.caminho() / "registo";
        apoio::executarPrograma(pasta.caminho(), {caso.jogo.string()}, entrada, 30,
                                apoio::comInjetor({"REGISTO=" + registo.string()}));
        apoio::escreverFicheiro(a.caminho() / "pontos", "ana 300\n");
        int leituras = caso.confinado ? 2 : 1, olhar = 0;
        for (const apoio::Chamada& chamada : apoio::chamadasRegistadas(registo)) {
            if (chamada.nome == "open") olhar = chamada.uso;
            if (chamada.nome == "readlinkat" && --leituras == 0) break;
        }
        ASSERT_GT(olhar, 0);

        const fs::path marca = marcas.caminho() / "marca";
        apoio::EmCurso jogo =
            apoio::iniciarJogo(pasta.caminho(), entrada, 30,
                               apoio::comInjetor({"PAUSA=open:" + std::to_string(olhar), "MARCA=" + marca.string()}),
                               {}, {caso.jogo.string()});
        ASSERT_TRUE(apoio::esperarPorNota(marca)) << "the save never began";
        fs::remove(ligacao);
        fs::create_symlink(b.caminho() / "pontos", ligacao);
        fs::remove(marca);
        const apoio::Execucao e = apoio::esperarPor(jogo);
        ASSERT_TRUE(e.acabou);
        EXPECT_EQ(e.estado, 0);
        EXPECT_EQ(apoio::lerFicheiro(a.caminho() / "pontos"), "ana 300\n");
        if (caso.confinado) {
            EXPECT_TRUE(apoio::terminaCom(e.saida, apoio::PEDE_NOME + apoio::ERRO_FICHEIRO + apoio::SAI)) << e.saida;
            EXPECT_EQ(apoio::lerFicheiro(b.caminho() / "pontos"), "rui 5\n");
        } else {
            EXPECT_TRUE(apoio::terminaCom(e.saida, apoio::PEDE_NOME + apoio::GRAVADA + apoio::SAI)) << e.saida;
            EXPECT_EQ(apoio::lerFicheiro(b.caminho() / "pontos"), "rui 5\nzed " + apoio::pontuacaoFinal(e.saida) + "\n");
        }
    }
}

// The player's link leads into /dev/shm, a file system mounted in the
// folder of the devices: a remount there would need /dev itself allowed,
// which would let a game taken over open the devices. It is not: the game
// plays, and /dev/null stays out of its reach.
TEST(Confinamento, LigacaoParaDevShmNaoAbreODev) {
    if (const char* razao = semConfinamento(1, false)) GTEST_SKIP() << razao;
    struct stat dev, shm;
    if (stat("/dev", &dev) != 0 || stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev)
        GTEST_SKIP() << "/dev/shm is no file system of its own here";
    apoio::PastaTemporaria alvo(fs::path("/dev/shm"));
    const Intrusao intrusao = jogarComIntruso(apoio::executavel(), "", {"QUIMBERLOSTAN_INTRUSO_CASA=/dev/null"},
                                              alvo.caminho() / "pontos");
    const apoio::Execucao& e = intrusao.execucao;
    ASSERT_TRUE(e.acabou);
#ifndef QUIMBERLOSTAN_SECCOMP_MATA  // there the intruder's child ends the game before its save
    EXPECT_TRUE(jogouComoSempre(e))
        << e.saida;
#endif
    ASSERT_EQ(intrusao.tentativas.count("casa"), 1u);
    EXPECT_NE(intrusao.tentativas.at("casa"), "ok") << "/dev/null was reached";
}

// The player's link leads into a file system of its own (a loop-mounted
// image here; an automounter's, a stick's), which is unmounted and mounted
// again while the game waits at its menu. The folder that holds the mount
// point is still the same folder, so the confined game still lists the
// file's rows and saves, as the game without its confinement does. Mounting
// takes root.
TEST(Confinamento, LigacaoParaUmSistemaMontadoDeNovoContinuaAFuncionar) {
    if (const char* razao = semConfinamento(1, false)) GTEST_SKIP() << razao;
    if (geteuid() != 0) GTEST_SKIP() << "mounting an image takes root";
    for (const Construcao& caso : CONSTRUCOES) {
        SCOPED_TRACE(caso.descricao);
        apoio::PastaTemporaria pasta, base;
        const fs::path imagem = base.caminho() / "imagem", montagem = base.caminho() / "m";
        fs::create_directory(montagem);
        const std::string montar = "mount -o loop '" + imagem.string() + "' '" + montagem.string() + "'";
        const std::string desmontar = "umount '" + montagem.string() + "'";
        ASSERT_EQ(std::system(("truncate -s 4M '" + imagem.string() + "' && mkfs.ext2 -q '" + imagem.string() +
                               "' && " + montar)
                                  .c_str()),
                  0);
        apoio::escreverFicheiro(montagem / "pontos", "ana 300\n");
        fs::create_symlink(montagem / "pontos", pasta.caminho() / "scores.txt");
        bool montado = true;
        // The first piece read means the game has confined itself.
        const apoio::Execucao e = apoio::executarPorPipe(
            pasta.caminho(), {"3\n", "2\n1\n" + apoio::cinquentaTiros() + "zed\n2\n0\n"}, 30, {},
            [&](std::size_t pedaco) {
                if (pedaco != 1) return;
                montado = std::system(desmontar.c_str()) == 0 && std::system(montar.c_str()) == 0;
            },
            {caso.jogo.string()});
        ASSERT_TRUE(montado) << "the image could not be mounted again";
        ASSERT_TRUE(e.acabou);
        EXPECT_EQ(e.estado, 0);
        const std::string linhas = apoio::linhaDaTabela(1, "ana", "300");
        EXPECT_NE(e.saida.find(apoio::CABECALHO + linhas + apoio::MENU), std::string::npos) << e.saida;
        EXPECT_TRUE(apoio::terminaCom(e.saida, apoio::GRAVADA + apoio::MENU + apoio::CABECALHO + linhas +
                                                   apoio::linhaDaTabela(2, "zed", apoio::pontuacaoFinal(e.saida)) +
                                                   apoio::SAI))
            << e.saida.substr(e.saida.size() - std::min<std::size_t>(e.saida.size(), 400));
        EXPECT_EQ(apoio::lerFicheiro(montagem / "pontos"), "ana 300\nzed " + apoio::pontuacaoFinal(e.saida) + "\n");
        EXPECT_EQ(std::system(desmontar.c_str()), 0);
    }
}

}  // namespace
