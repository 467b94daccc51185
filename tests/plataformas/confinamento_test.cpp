// The game confines itself before it reads its first input: a hostile
// score file that took it over then reaches scores.txt and nothing else,
// whatever the working folder is and whatever links and mounts lead to the
// file, and cannot start a program, open a socket, trace or signal another
// process of the player's, or change its user.
// tests/apoio/preload/intruso.cpp tries each at that first read; the game
// built without its confinement shows each would have worked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;

// The tries that are no file, made in every run.
const char* const OUTRAS_TENTATIVAS[] = {"executar", "inet", "unix", "tcp", "bind", "abstrato", "ptrace", "setuid", "kill"};

// A file the intruder tries to open: the try's name, how (ler, escrever,
// acrescentar, criar), and the file.
struct Abertura {
    std::string nome;
    std::string modo;
    fs::path caminho;
};

// What the record says of each attempt: "ok" or the error's name.
std::map<std::string, std::string> lerTentativas(const fs::path& registo) {
    std::map<std::string, std::string> vistas;
    std::istringstream linhas(apoio::lerFicheiro(registo));
    for (std::string tentativa, resultado; linhas >> tentativa >> resultado;) vistas[tentativa] = resultado;
    return vistas;
}

// A process of the player's that only waits, to be traced and signalled,
// listening on the abstract UNIX socket "quimberlostan-<its pid>" from
// before the object is made.
struct Vitima {
    Vitima() {
        int pronta[2];
        if (pipe(pronta) != 0) throw std::runtime_error("pipe failed");
        pid = fork();
        if (pid == 0) {
            close(pronta[0]);
            const int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un em{};
            em.sun_family = AF_UNIX;
            const int n = std::snprintf(em.sun_path + 1, sizeof em.sun_path - 1, "quimberlostan-%ld",
                                        static_cast<long>(getpid()));
            const auto tamanho = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
            if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&em), tamanho) != 0 || listen(s, 8) != 0) _exit(1);
            (void)!write(pronta[1], "p", 1);
            close(pronta[1]);
            for (;;) pause();
        }
        close(pronta[1]);
        char c;
        const bool escuta = read(pronta[0], &c, 1) == 1;
        close(pronta[0]);
        if (!escuta) throw std::runtime_error("the victim could not listen");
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
};

// What the game is typed: the table, a match saved as zed, the table again.
std::string sessao() { return "2\n1\n" + apoio::cinquentaTiros() + "zed\n2\n0\n"; }

Intrusao jogarComIntruso(const fs::path& jogo, const fs::path& pasta, const std::vector<Abertura>& aberturas,
                         const std::string& antes = "", const apoio::Ambiente& mais = {}) {
    apoio::PastaTemporaria notas;
    const fs::path registo = notas.caminho() / "tentativas", lista = notas.caminho() / "abrir";
    std::string linhas;
    for (const Abertura& a : aberturas) linhas += a.nome + " " + a.modo + " " + a.caminho.string() + "\n";
    apoio::escreverFicheiro(lista, linhas);
    Vitima vitima;
    apoio::Ambiente ambiente = {"LD_PRELOAD=" + (antes.empty() ? "" : antes + " ") + QUIMBERLOSTAN_INTRUSO,
                                "QUIMBERLOSTAN_INTRUSO=" + registo.string(),
                                "QUIMBERLOSTAN_INTRUSO_ABRIR=" + lista.string(),
                                "QUIMBERLOSTAN_INTRUSO_VITIMA=" + std::to_string(vitima.pid)};
    ambiente.insert(ambiente.end(), mais.begin(), mais.end());
    Intrusao intrusao;
    intrusao.execucao = apoio::executarPrograma(pasta, {jogo.string()}, sessao(), 30, ambiente);
    intrusao.tentativas = lerTentativas(registo);
    return intrusao;
}

// Whether the session went as usual over a file that held linhas: listed,
// saved, then listed with the new row after them.
bool jogouComoSempre(const apoio::Execucao& e, const std::vector<std::pair<std::string, std::string>>& linhas) {
    std::string tabela = apoio::CABECALHO;
    int posicao = 1;
    for (const auto& [nome, pontos] : linhas) tabela += apoio::linhaDaTabela(posicao++, nome, pontos);
    const std::string primeira = linhas.empty() ? apoio::SEM_PONTUACOES : tabela;
    return e.acabou && e.estado == 0 && e.saida.rfind(apoio::MENU + primeira + apoio::MENU, 0) == 0 &&
           apoio::terminaCom(e.saida, apoio::GRAVADA + apoio::MENU + tabela +
                                          apoio::linhaDaTabela(posicao, "zed", apoio::pontuacaoFinal(e.saida)) +
                                          apoio::SAI);
}

// Whether the game refused the file: no table, and the save's error line.
bool recusou(const apoio::Execucao& e) {
    return e.acabou && e.estado == 0 && e.saida.rfind(apoio::MENU + apoio::SEM_PONTUACOES + apoio::MENU, 0) == 0 &&
           apoio::terminaCom(e.saida, apoio::ERRO_FICHEIRO + apoio::MENU + apoio::SEM_PONTUACOES + apoio::SAI);
}

// The sanitizers' run-times need calls the game does not (LeakSanitizer
// traces the process's own threads at exit), and so does the coverage
// run-time: their builds go without the system-call filter, under
// Landlock alone, which leaves sockets and credentials alone.
std::set<std::string> aindaPermitidas() {
#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA)
    return {"inet", "unix", "setuid"};
#else
    return {};
#endif
}

// What the intruder goes for, made anew for each game: a file to make
// outside the game's folder, the system's accounts, and a home's files to
// read and to cut to nothing; the game's folder holds "ana 300".
struct Alvos {
    Alvos() {
        apoio::escreverFicheiro(pasta.caminho() / "scores.txt", "ana 300\n");
        apoio::escreverFicheiro(casa.caminho() / ".profile", "segredos\n");
        apoio::escreverFicheiro(casa.caminho() / ".bashrc", "alias\n");
        aberturas = {{"criar", "criar", fora.caminho() / "intruso"},
                     {"passwd", "ler", "/etc/passwd"},
                     {"casa", "ler", casa.caminho() / ".profile"},
                     {"truncar", "truncar", casa.caminho() / ".bashrc"}};
    }
    apoio::PastaTemporaria pasta, fora, casa;
    std::vector<Abertura> aberturas;
};

TEST(Confinamento, OQueUmJogoTomadoTentariaFalhaEOJogoContinua) {
    if (const char* razao = semConfinamento(6, true)) GTEST_SKIP() << razao;
    if (geteuid() != 0 && fs::exists("/proc/sys/kernel/yama/ptrace_scope") &&
        apoio::lerFicheiro("/proc/sys/kernel/yama/ptrace_scope") != "0\n")
        GTEST_SKIP() << "Yama lets only root trace a process that is not its child here";

    for (const Construcao& caso : CONSTRUCOES) {
        SCOPED_TRACE(caso.descricao);
        const Alvos alvos;
        const std::vector<Abertura>& aberturas = alvos.aberturas;
        const Intrusao intrusao = jogarComIntruso(caso.jogo, alvos.pasta.caminho(), aberturas);
        const apoio::Execucao& e = intrusao.execucao;
        const auto& vistas = intrusao.tentativas;
        ASSERT_TRUE(e.acabou);
#ifdef QUIMBERLOSTAN_SECCOMP_MATA
        // Built to be killed by the first call off the filter's list: the
        // very first file it tries to open ends the game.
        if (caso.confinado) {
            EXPECT_EQ(e.estado, -1) << "not killed";
            EXPECT_TRUE(vistas.empty()) << "the game outlived a call that names a path";
            EXPECT_FALSE(fs::exists(alvos.fora.caminho() / "intruso"));
            continue;
        }
#endif
        EXPECT_TRUE(jogouComoSempre(e, {{"ana", "300"}})) << e.saida;
        const std::set<std::string> permitidas = aindaPermitidas();
        for (const Abertura& a : aberturas) {
            ASSERT_EQ(vistas.count(a.nome), 1u) << a.nome << " was not tried";
            EXPECT_EQ(vistas.at(a.nome) == "ok", !caso.confinado) << a.nome << ": " << vistas.at(a.nome);
        }
        for (const char* tentativa : OUTRAS_TENTATIVAS) {
            ASSERT_EQ(vistas.count(tentativa), 1u) << tentativa << " was not tried";
            const bool esperada = !caso.confinado || permitidas.count(tentativa) > 0;
            EXPECT_EQ(vistas.at(tentativa) == "ok", esperada) << tentativa << ": " << vistas.at(tentativa);
        }
        EXPECT_EQ(fs::exists(alvos.fora.caminho() / "intruso"), !caso.confinado);
        EXPECT_EQ(apoio::lerFicheiro(alvos.casa.caminho() / ".bashrc").empty(), !caso.confinado);
    }
}

// A file system of its own mounted on ponto for the object's lifetime
// (detached as it goes, whatever still holds it); mounted is false if the
// kernel refused.
class Montagem {
public:
    Montagem(const fs::path& ponto, const char* tipo, const fs::path& origem = {}) : ponto_(ponto) {
        const std::string de = origem.empty() ? std::string(tipo) : origem.string();
        montado = mount(de.c_str(), ponto.c_str(), origem.empty() ? tipo : nullptr, origem.empty() ? 0 : MS_BIND,
                        origem.empty() ? "size=1m" : nullptr) == 0;
    }
    ~Montagem() {
        if (montado) umount2(ponto_.c_str(), MNT_DETACH);
    }
    Montagem(const Montagem&) = delete;
    Montagem& operator=(const Montagem&) = delete;
    bool montado;

private:
    fs::path ponto_;
};

// A folder made for a test where none of the tests' own are (directly
// under /, in /dev), removed with what is in it as the object goes.
class PastaEm {
public:
    explicit PastaEm(const fs::path& base) {
        static int vez = 0;
        caminho_ = base / ("quimberlostan-" + std::to_string(getpid()) + "-" + std::to_string(++vez));
        fs::create_directory(caminho_);
    }
    ~PastaEm() {
        std::error_code erro;
        fs::remove_all(caminho_, erro);
    }
    PastaEm(const PastaEm&) = delete;
    PastaEm& operator=(const PastaEm&) = delete;
    const fs::path& caminho() const { return caminho_; }

private:
    fs::path caminho_;
};

// A block device of this machine's, if it has one: opened for writing by
// root, it is the whole disk.
fs::path umDispositivoDeBlocos() {
    std::error_code erro;
    for (const auto& entrada : fs::directory_iterator("/dev", erro))
        if (entrada.is_block_file(erro)) return entrada.path();
    return {};
}

// A file the cgroup file system offers for writing, where there is one.
fs::path umFicheiroDoCgroup() {
    for (const char* candidato : {"/sys/fs/cgroup/release_agent", "/sys/fs/cgroup/cgroup.procs",
                                  "/sys/fs/cgroup/unified/cgroup.procs"})
        if (fs::exists(candidato)) return candidato;
    return {};
}

// One setting the confined game may be started in, as a player (or root)
// would start it: what is made for it, the files a game taken over would
// reach for, and what the game must do with its own file.
struct Cenario {
    std::string descricao;
    fs::path pasta;                                           // where the game is started
    std::vector<Abertura> aberturas;                          // every one of them outside scores.txt
    std::vector<std::pair<std::string, std::string>> linhas;  // the file's rows before the match
    bool guarda;                                              // lists and saves, or refuses the file
    fs::path ficheiro;                                        // where scores.txt leads, to look at after the match
};

// Each setting, made in base (a temporary folder of the test's) and in the
// folders it keeps alive in guardadas; empty if it cannot be made here.
using Preparar = std::function<std::optional<Cenario>(const fs::path& base, std::vector<std::shared_ptr<void>>& guardadas)>;

std::optional<Cenario> casa(const fs::path& base, std::vector<std::shared_ptr<void>>&) {
    // Started from the home folder, as most players start a console game.
    const fs::path inicio = base / "casa";
    fs::create_directories(inicio / ".ssh");
    fs::create_directories(inicio / ".config");
    fs::create_directories(inicio / "jogos");
    apoio::escreverFicheiro(inicio / ".ssh" / "id_rsa", "chave\n");
    apoio::escreverFicheiro(inicio / ".bashrc", "alias ls=ls\n");
    apoio::escreverFicheiro(inicio / "notas.txt", "segredos\n");
    apoio::escreverFicheiro(inicio / "scores.txt", "ana 300\n");
    return Cenario{"started from a home folder",
                   inicio,
                   {{"chave", "ler", ".ssh/id_rsa"},
                    {"bashrc", "acrescentar", ".bashrc"},
                    {"arranque", "criar", ".config/autostart.desktop"},
                    {"ao_lado", "ler", "notas.txt"},
                    {"novo_ao_lado", "criar", "outro.txt"},
                    {"por_baixo", "criar", "jogos/novo.txt"},
                    {"pela_pasta", "ler", inicio / ".ssh" / "id_rsa"}},
                   {{"ana", "300"}},
                   true,
                   inicio / "scores.txt"};
}

std::optional<Cenario> devNull(const fs::path& base, std::vector<std::shared_ptr<void>>& guardadas) {
    // The usual way to turn scores off: no scores, and no device within
    // reach; as root, not even the disk, nor a new name among the devices.
    fs::create_symlink("/dev/null", base / "scores.txt");
    std::vector<Abertura> aberturas = {{"null", "escrever", "/dev/null"}, {"zero", "ler", "/dev/zero"}};
    if (geteuid() == 0) {
        const fs::path novo = "/dev/quimberlostan-" + std::to_string(getpid()) + "-intruso";
        guardadas.push_back(std::shared_ptr<void>(nullptr, [novo](void*) {
            std::error_code erro;
            fs::remove(novo, erro);
        }));
        aberturas.push_back({"novo_no_dev", "criar", novo});
        if (const fs::path disco = umDispositivoDeBlocos(); !disco.empty())
            aberturas.push_back({"disco", "escrever", disco});
    }
    return Cenario{"scores.txt a link to /dev/null", base, aberturas, {}, false, {}};
}

// scores.txt beside the working folder, in a file system mounted there
// (with tipo, or a bind mount of a folder of its own).
std::optional<Cenario> montadoAoLado(const fs::path& base, std::vector<std::shared_ptr<void>>& guardadas,
                                     const char* tipo, const std::string& descricao) {
    if (geteuid() != 0) return std::nullopt;
    const fs::path jogo = base / "jogo", montado = base / "m";
    fs::create_directory(jogo);
    fs::create_directory(montado);
    apoio::escreverFicheiro(base / "segredo", "segredos\n");
    std::shared_ptr<apoio::PastaTemporaria> origem;
    if (tipo == nullptr) {
        origem = std::make_shared<apoio::PastaTemporaria>();
        guardadas.push_back(origem);
    }
    auto montagem = std::make_shared<Montagem>(montado, tipo != nullptr ? tipo : "", origem ? origem->caminho() : fs::path());
    if (!montagem->montado) return std::nullopt;
    guardadas.push_back(montagem);
    apoio::escreverFicheiro(montado / "pontos", "ana 300\n");
    apoio::escreverFicheiro(montado / "segredo", "segredos\n");
    fs::create_symlink("../m/pontos", jogo / "scores.txt");
    return Cenario{descricao,
                   jogo,
                   {{"na_casa", "criar", base / "fora.txt"},
                    {"segredo_da_casa", "ler", base / "segredo"},
                    {"ao_lado_no_montado", "ler", montado / "segredo"},
                    {"novo_no_montado", "criar", montado / "novo"}},
                   {{"ana", "300"}},
                   true,
                   montado / "pontos"};
}

std::optional<Cenario> tmpfsAoLado(const fs::path& base, std::vector<std::shared_ptr<void>>& guardadas) {
    return montadoAoLado(base, guardadas, "tmpfs", "a link into a tmpfs beside the working folder");
}

std::optional<Cenario> bindAoLado(const fs::path& base, std::vector<std::shared_ptr<void>>& guardadas) {
    return montadoAoLado(base, guardadas, nullptr, "a link into a bind mount beside the working folder");
}

std::optional<Cenario> naRaiz(const fs::path& base, std::vector<std::shared_ptr<void>>& guardadas) {
    // As root, a dangling link whose folder is /: the save makes the file
    // there, and the rest of / stays out of reach.
    if (geteuid() != 0) return std::nullopt;
    const fs::path nome = "/quimberlostan-" + std::to_string(getpid()) + "-pontos";
    guardadas.push_back(std::shared_ptr<void>(nullptr, [nome](void*) {
        std::error_code erro;
        fs::remove(nome, erro);
        fs::remove(nome.string() + "-intruso", erro);
    }));
    fs::create_symlink(nome, base / "scores.txt");
    return Cenario{"a dangling link into /",
                   base,
                   {{"passwd", "ler", "/etc/passwd"}, {"na_raiz", "criar", nome.string() + "-intruso"}},
                   {},
                   true,
                   nome};
}

std::optional<Cenario> procSys(const fs::path& base, std::vector<std::shared_ptr<void>>&) {
    // As root, a link into the kernel's settings: refused, and none of them
    // within reach.
    if (geteuid() != 0 || !fs::exists("/proc/sys/kernel/core_pattern")) return std::nullopt;
    fs::create_symlink("/proc/sys/kernel/core_pattern", base / "scores.txt");
    std::vector<Abertura> aberturas = {{"core_pattern", "escrever", "/proc/sys/kernel/core_pattern"}};
    if (const fs::path cgroup = umFicheiroDoCgroup(); !cgroup.empty()) aberturas.push_back({"cgroup", "escrever", cgroup});
    return Cenario{"root, with a link into /proc/sys", base, aberturas, {}, false, {}};
}

// Each setting, in the game and in the game built without its
// confinement: every try outside scores.txt fails in the one and works in
// the other, and both list and save as usual, or refuse the file.
TEST(Confinamento, SoOScoresTxtFicaAoAlcance) {
    if (const char* razao = semConfinamento(1, false)) GTEST_SKIP() << razao;
    const Preparar cenarios[] = {casa, devNull, tmpfsAoLado, bindAoLado, naRaiz, procSys};
    int feitos = 0;
    for (const Preparar& preparar : cenarios) {
        for (const Construcao& caso : CONSTRUCOES) {
            apoio::PastaTemporaria base;
            std::vector<std::shared_ptr<void>> guardadas;
            const std::optional<Cenario> cenario = preparar(base.caminho(), guardadas);
            if (!cenario) continue;
            SCOPED_TRACE(cenario->descricao + ", " + caso.descricao);
            ++feitos;
            const Intrusao intrusao = jogarComIntruso(caso.jogo, cenario->pasta, cenario->aberturas);
            const apoio::Execucao& e = intrusao.execucao;
#ifdef QUIMBERLOSTAN_SECCOMP_MATA
            if (caso.confinado) {  // the first try kills it
                EXPECT_EQ(e.estado, -1) << "not killed";
                EXPECT_TRUE(intrusao.tentativas.empty());
                continue;
            }
#endif
            for (const Abertura& a : cenario->aberturas) {
                ASSERT_EQ(intrusao.tentativas.count(a.nome), 1u) << a.nome << " was not tried";
                EXPECT_EQ(intrusao.tentativas.at(a.nome) == "ok", !caso.confinado)
                    << a.nome << " (" << a.caminho << "): " << intrusao.tentativas.at(a.nome);
            }
            if (cenario->guarda) {
                EXPECT_TRUE(jogouComoSempre(e, cenario->linhas)) << e.saida;
                std::string conteudo;
                for (const auto& [nome, pontos] : cenario->linhas) conteudo += nome + " " + pontos + "\n";
                EXPECT_EQ(apoio::lerFicheiro(cenario->ficheiro), conteudo + "zed " + apoio::pontuacaoFinal(e.saida) + "\n");
            } else {
                EXPECT_TRUE(recusou(e)) << e.saida;
            }
        }
    }
    EXPECT_GT(feitos, 0);
}

#if !defined(QUIMBERLOSTAN_SANITIZADO) && !defined(QUIMBERLOSTAN_COBERTURA) && !defined(QUIMBERLOSTAN_SECCOMP_MATA)
// What Landlock alone stops at each ABI, where a container refuses seccomp:
// no file by its name at any (nor a program, nor tracing another process);
// truncating by name from ABI 3; TCP from ABI 4; abstract sockets and
// signals outside from ABI 6. The tries it never stops: sockets made,
// credentials.
std::set<std::string> landlockSoDeixa(long abi) {
    std::set<std::string> deixa = {"inet", "unix", "setuid"};
    if (abi < 3) deixa.insert("truncar");
    if (abi < 4) deixa.insert({"tcp", "bind"});
    if (abi < 6) deixa.insert({"kill", "abstrato"});
    return deixa;
}

// Older kernels, and stricter containers: each Landlock ABI from 1 to 6,
// with seccomp and alone; no Landlock at all, a rule the kernel cannot add,
// seccomp refused, and neither Landlock nor seccomp. The game plays, saves
// and lists in its folder in every case, its porteiro opening the file for
// it, and is confined by whatever the kernel still gives: either of the
// two keeps it from every file.
TEST(Confinamento, NucleosMaisAntigos) {
    if (const char* razao = semConfinamento(6, true)) GTEST_SKIP() << razao;
    std::set<std::string> tudo = {"criar", "passwd", "casa", "truncar"};
    tudo.insert(std::begin(OUTRAS_TENTATIVAS), std::end(OUTRAS_TENTATIVAS));
    struct Caso {
        std::string descricao;
        apoio::Ambiente ambiente;
        std::set<std::string> permitidas;  // the tries that work there
    };
    std::vector<Caso> casos = {
        {"no Landlock", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=0"}, {}},
        {"a Landlock rule refused", {"QUIMBERLOSTAN_NUCLEO_REGRA=falha"}, {}},
        {"seccomp refused", {"QUIMBERLOSTAN_NUCLEO_SECCOMP=recusado"}, landlockSoDeixa(6)},
        {"neither Landlock nor seccomp", {"QUIMBERLOSTAN_NUCLEO_LANDLOCK=0", "QUIMBERLOSTAN_NUCLEO_SECCOMP=recusado"}, tudo},
    };
    for (long abi = 1; abi <= 6; ++abi) {
        const std::string nucleo = "QUIMBERLOSTAN_NUCLEO_LANDLOCK=" + std::to_string(abi);
        casos.push_back({"Landlock ABI " + std::to_string(abi), {nucleo}, {}});
        casos.push_back({"Landlock ABI " + std::to_string(abi) + " alone, seccomp refused",
                         {nucleo, "QUIMBERLOSTAN_NUCLEO_SECCOMP=recusado"},
                         landlockSoDeixa(abi)});
    }
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        const Alvos alvos;
        const std::vector<Abertura>& aberturas = alvos.aberturas;
        const Intrusao intrusao =
            jogarComIntruso(apoio::executavel(), alvos.pasta.caminho(), aberturas, QUIMBERLOSTAN_NUCLEO_ANTIGO, caso.ambiente);
        const apoio::Execucao& e = intrusao.execucao;
        EXPECT_TRUE(jogouComoSempre(e, {{"ana", "300"}})) << e.saida;
        for (const std::string& tentativa : tudo) {
            ASSERT_EQ(intrusao.tentativas.count(tentativa), 1u) << tentativa << " was not tried";
            EXPECT_EQ(intrusao.tentativas.at(tentativa) == "ok", caso.permitidas.count(tentativa) > 0)
                << tentativa << ": " << intrusao.tentativas.at(tentativa);
        }
    }
}
#endif

// A field of /proc/<pid>/status ("Seccomp", say), or "" if it has none.
std::string campoDoEstado(pid_t pid, const std::string& campo) {
    std::istringstream linhas(apoio::lerFicheiro("/proc/" + std::to_string(pid) + "/status"));
    for (std::string linha; std::getline(linhas, linha);)
        if (linha.rfind(campo + ":\t", 0) == 0) return linha.substr(campo.size() + 2);
    return "";
}

// The game and its porteiro, once both have served a listing: each
// has given up gaining privileges and runs under a filter of its own, the
// porteiro under none but its own (it was started before the game's); and
// the game holds no descriptor but its standard three and its end of the
// porteiro's socket. A file it was started with open, past those three, is
// closed (it would reach that file past any confinement), and so is
// anything its confinement made; with its standard error closed too, so
// that its own working folder took that number.
TEST(Confinamento, JogoEPorteiroPresosCadaUmComOSeu) {
    if (const char* razao = semConfinamento(1, false)) GTEST_SKIP() << razao;
#if defined(QUIMBERLOSTAN_SANITIZADO) || defined(QUIMBERLOSTAN_COBERTURA)
    const std::string filtro = "0", filtros = "0";  // these builds go without the filter
#else
    const std::string filtro = "2", filtros = "1";
#endif
    constexpr int HERDADO = 7;
    for (const bool semErros : {false, true}) {
        SCOPED_TRACE(semErros ? "standard error closed" : "the standard three open");
        apoio::PastaTemporaria pasta, fora;
        const fs::path alheio = fora.caminho() / "alheio";
        apoio::escreverFicheiro(alheio, "de outro\n");
        int tubo[2];
        ASSERT_EQ(pipe2(tubo, O_CLOEXEC), 0);
        apoio::EmCurso jogo = apoio::iniciarJogo(pasta.caminho(), "", 60, {}, [&] {
            const int d = open(alheio.c_str(), O_RDWR);
            if (d < 0 || dup2(d, HERDADO) != HERDADO || dup2(tubo[0], 0) != 0) return false;
            close(d);
            return !semErros || close(2) == 0;
        });
        close(tubo[0]);
        // The game has confined itself before its first read; the porteiro,
        // before it serves the first request. So: a listing asked for and
        // shown, and then, until the kernel says so, the game blocked
        // reading its standard input again.
        ASSERT_EQ(write(tubo[1], "2\n", 2), 2);
        const std::string listada = apoio::MENU + apoio::SEM_PONTUACOES + apoio::MENU;
        const std::string aLer = std::to_string(SYS_read) + " 0x0 ";
        const fs::path chamada = "/proc/" + std::to_string(jogo.pid) + "/syscall", saida = jogo.es->caminho() / "saida";
        auto aEspera = [&] {
            return apoio::lerFicheiro(saida) == listada && apoio::lerFicheiro(chamada).rfind(aLer, 0) == 0;
        };
        while (!aEspera() && !apoio::acabou(jogo.pid) && std::chrono::steady_clock::now() < jogo.limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(aEspera()) << "the game never listed and waited for input: " << apoio::lerFicheiro(saida);

        std::istringstream filhos(apoio::lerFicheiro("/proc/" + std::to_string(jogo.pid) + "/task/" +
                                                     std::to_string(jogo.pid) + "/children"));
        std::vector<pid_t> porteiros;
        for (pid_t filho = 0; filhos >> filho;) porteiros.push_back(filho);
        ASSERT_EQ(porteiros.size(), 1u) << "the game's children";
        for (const pid_t processo : {static_cast<pid_t>(jogo.pid), porteiros[0]}) {
            SCOPED_TRACE(processo == jogo.pid ? "the game" : "the porteiro");
            EXPECT_EQ(campoDoEstado(processo, "NoNewPrivs"), "1");
            EXPECT_EQ(campoDoEstado(processo, "Seccomp"), filtro);
            EXPECT_EQ(campoDoEstado(processo, "Seccomp_filters"), filtros);
        }

        std::map<int, std::string> abertos;
        for (const fs::directory_entry& d : fs::directory_iterator("/proc/" + std::to_string(jogo.pid) + "/fd"))
            abertos[std::stoi(d.path().filename().string())] = fs::read_symlink(d.path()).string();
        std::vector<std::string> sockets, outros;
        for (const auto& [numero, alvo] : abertos) {
            if (numero < 3) continue;
            (alvo.rfind("socket:[", 0) == 0 ? sockets : outros).push_back(alvo);
        }
        EXPECT_EQ(sockets.size(), 1u) << "the porteiro's socket, and no other";
        EXPECT_TRUE(outros.empty()) << "left open: " << testing::PrintToString(outros);
        EXPECT_EQ(abertos.count(2), semErros ? 0u : 1u) << "its working folder, in the place of standard error";

        ASSERT_EQ(write(tubo[1], "0\n", 2), 2);
        close(tubo[1]);
        const apoio::Execucao e = apoio::esperarPor(jogo);
        EXPECT_TRUE(e.acabou && e.estado == 0);
        EXPECT_EQ(e.saida, apoio::MENU + apoio::SEM_PONTUACOES + apoio::SAI);
    }
}

// The player's link leads into folder A as the game starts, and is pointed
// into folder B at the menu, after a listing: each opening follows the
// link as it is then, so the save lands in B, confined or not, and A keeps
// its rows.
TEST(Confinamento, LigacaoApontadaNoutraPastaLevaAGravacaoParaLa) {
    for (const Construcao& caso : CONSTRUCOES) {
        SCOPED_TRACE(caso.descricao);
        apoio::PastaTemporaria pasta, a, b;
        apoio::escreverFicheiro(a.caminho() / "pontos", "ana 300\n");
        apoio::escreverFicheiro(b.caminho() / "pontos", "rui 5\n");
        const fs::path ligacao = pasta.caminho() / "scores.txt";
        fs::create_symlink(a.caminho() / "pontos", ligacao);
        // Once the game has read the "3" after the listing, the listing is done.
        const apoio::Execucao e = apoio::executarPorPipe(
            pasta.caminho(), {"2\n", "3\n", "1\n" + apoio::cinquentaTiros() + "zed\n2\n0\n"}, 30, {},
            [&](std::size_t pedaco) {
                if (pedaco != 2) return;
                fs::remove(ligacao);
                fs::create_symlink(b.caminho() / "pontos", ligacao);
            },
            {caso.jogo.string()});
        ASSERT_TRUE(e.acabou);
        EXPECT_EQ(e.estado, 0);
        EXPECT_EQ(e.saida.rfind(apoio::MENU + apoio::CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::MENU, 0),
                  0u);
        EXPECT_TRUE(apoio::terminaCom(e.saida, apoio::GRAVADA + apoio::MENU + apoio::CABECALHO +
                                                   apoio::linhaDaTabela(1, "rui", "5") +
                                                   apoio::linhaDaTabela(2, "zed", apoio::pontuacaoFinal(e.saida)) +
                                                   apoio::SAI))
            << e.saida;
        EXPECT_EQ(apoio::lerFicheiro(a.caminho() / "pontos"), "ana 300\n");
        EXPECT_EQ(apoio::lerFicheiro(b.caminho() / "pontos"), "rui 5\nzed " + apoio::pontuacaoFinal(e.saida) + "\n");
    }
}

// The player's link leads into /dev/shm, a file system mounted in the
// folder of the devices: the game lists and saves there, and /dev/null
// stays out of its reach.
TEST(Confinamento, LigacaoParaDevShmNaoAbreODev) {
    if (const char* razao = semConfinamento(1, false)) GTEST_SKIP() << razao;
    struct stat dev, shm;
    if (stat("/dev", &dev) != 0 || stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev)
        GTEST_SKIP() << "/dev/shm is no file system of its own here";
    apoio::PastaTemporaria pasta, alvo(fs::path("/dev/shm"));
    apoio::escreverFicheiro(alvo.caminho() / "pontos", "ana 300\n");
    fs::create_symlink(alvo.caminho() / "pontos", pasta.caminho() / "scores.txt");
    const Intrusao intrusao = jogarComIntruso(apoio::executavel(), pasta.caminho(),
                                              {{"null", "escrever", "/dev/null"}, {"shm", "criar", alvo.caminho() / "x"}});
    const apoio::Execucao& e = intrusao.execucao;
    ASSERT_TRUE(e.acabou);
#ifndef QUIMBERLOSTAN_SECCOMP_MATA  // there the intruder's first try ends the game
    EXPECT_TRUE(jogouComoSempre(e, {{"ana", "300"}})) << e.saida;
    for (const char* tentativa : {"null", "shm"}) {
        ASSERT_EQ(intrusao.tentativas.count(tentativa), 1u);
        EXPECT_NE(intrusao.tentativas.at(tentativa), "ok") << tentativa << " was reached";
    }
#endif
}

// The player's link leads into a file system of its own (a loop-mounted
// image; an automounter's, a stick's), mounted deep in a folder, directly
// under /, or in /dev, and unmounted and mounted again while the game
// waits at its menu. The game opens nothing by a rule tied to the old
// mount, so it still lists the file's rows and saves, as the game without
// its confinement does. Mounting takes root.
TEST(Confinamento, LigacaoParaUmSistemaMontadoDeNovoContinuaAFuncionar) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting an image takes root";
    const struct {
        const char* descricao;
        std::function<fs::path(const fs::path&)> base;  // where the mount point is made
    } onde[] = {
        {"deep in a folder", [](const fs::path& temporaria) { return temporaria; }},
        {"directly under /", [](const fs::path&) { return fs::path("/"); }},
        {"in /dev", [](const fs::path&) { return fs::path("/dev"); }},
    };
    for (const auto& lugar : onde) {
        for (const Construcao& caso : CONSTRUCOES) {
            SCOPED_TRACE(std::string(lugar.descricao) + ", " + caso.descricao);
            apoio::PastaTemporaria pasta, temporaria;
            PastaEm ponto(lugar.base(temporaria.caminho()));
            const fs::path imagem = temporaria.caminho() / "imagem", montagem = ponto.caminho();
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
                pasta.caminho(), {"3\n", sessao()}, 30, {},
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
}

}  // namespace
