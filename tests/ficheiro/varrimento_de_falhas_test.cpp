// One fault in every call: each kind of save (into no file, into a file with
// lines, through the player's link) and a listing is played once with its
// calls recorded, then again once for every use of every call, failed with
// each error a real system gives that call. Whatever the fault, the game
// ends as usual and says one thing of the save, and what it says is true:
// saved, and the new line is in the file once, whole; not saved, and the
// file is as it was (or still not there). The next game lists every line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apoio.h"
#include "chamadas.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::ERRO_FICHEIRO;
using apoio::GRAVADA;
using apoio::MENU;
using apoio::SAI;
using apoio::SEM_PONTUACOES;

// A field of the list of calls on files: its words.
std::vector<std::string> palavras(const char* campo) {
    std::vector<std::string> todas;
    std::istringstream texto(campo);
    for (std::string palavra; texto >> palavra;) todas.push_back(palavra);
    return todas;
}

// The errors a system gives each call, as the injector names them; CURTA is
// a write that takes only part of the bytes (src/posix/chamadas.txt).
const std::map<std::string, std::vector<std::string>>& errosDe() {
    static const std::map<std::string, std::vector<std::string>> erros = [] {
        std::map<std::string, std::vector<std::string>> deCada;
        for (const ChamadaAFicheiros& chamada : CHAMADAS_A_FICHEIROS) deCada[chamada.nome] = palavras(chamada.erros);
        return deCada;
    }();
    return erros;
}

// Whether a save may still be said saved after that call failed so. A
// write that fails, a sync of the line or of its name that fails, is a save
// that failed, whatever the file holds afterwards: only an interruption,
// which is tried again, and a folder its file system cannot sync (EINVAL)
// are harmless. Other calls' failures are judged by what the file holds.
bool podeFicarGravada(const std::string& chamada, const std::string& erro) {
    if (chamada == "write" || chamada == "fdatasync" || chamada == "syncfs") return erro == "EINTR";
    if (chamada == "fsync") return erro == "EINTR" || erro == "EINVAL";
    return true;
}

// A kind of save, or the listing: the folder as it starts, and what is typed.
struct Tipo {
    const char* nome;
    std::optional<std::string> antes;  // scores.txt, or the file its link leads to; none: no file
    bool ligacao;                      // scores.txt is the player's link to alvo.txt
    bool grava;                        // a save; otherwise a listing
    const char* sempre;                // a fault every run has, the recorded one too ("" for none)
};

// Shown by the test runner (and so in ctest's names) by its name, not by
// its bytes, whose pointers change from run to run.
void PrintTo(const Tipo& tipo, std::ostream* saida) { *saida << tipo.nome; }

const Tipo TIPOS[] = {
    {"new file", std::nullopt, false, true, ""},
    {"existing file", "ana 300\nrui 1\n", false, true, ""},
    {"through the player's link", "ana 300\n", true, true, ""},
    // The working folder cannot be opened at start-up (the game's first
    // open): each save syncs the file's whole file system instead.
    {"a working folder that cannot be opened", "ana 300\n", false, true, "open:1:EACCES"},
    {"listing", "ana 300\nrui 1\n", false, false, ""},
};

class Varrimento : public testing::TestWithParam<Tipo> {
protected:
    void preparar() {
        for (const char* nome : {"scores.txt", "alvo.txt"}) fs::remove(pasta.caminho() / nome);
        if (tipo().ligacao) fs::create_symlink("alvo.txt", pasta.caminho() / "scores.txt");
        if (tipo().antes) apoio::escreverFicheiro(ficheiro(), *tipo().antes);
    }

    const Tipo& tipo() const { return GetParam(); }
    fs::path ficheiro() const { return pasta.caminho() / (tipo().ligacao ? "alvo.txt" : "scores.txt"); }
    std::optional<std::string> conteudo() const {
        if (!fs::exists(ficheiro())) return std::nullopt;
        return apoio::lerFicheiro(ficheiro());
    }

    std::string entrada() const { return tipo().grava ? "1\n" + apoio::cinquentaTiros() + "ze\n0\n" : "2\n0\n"; }

    // With the kind's own fault, if it has one, before the others. Every
    // run also notes each call on a descriptor the game had closed.
    apoio::Execucao jogar(const std::string& falhas, const apoio::Ambiente& outras = {}) {
        std::string todas = tipo().sempre;
        if (!todas.empty() && !falhas.empty()) todas += ",";
        todas += falhas;
        apoio::Ambiente variaveis = outras;
        if (!todas.empty()) variaveis.push_back("FALHA=" + todas);
        fs::remove(fechados());
        variaveis.push_back("FECHADOS=" + fechados().string());
        return apoio::executarJogo(pasta.caminho(), entrada(), 20, apoio::comInjetor(variaveis));
    }

    // Whether the last run made a call on a descriptor it had closed: a
    // number another file could have taken by then.
    fs::path fechados() const { return marcas.caminho() / "fechados"; }
    bool usouUmFechado() const { return apoio::notado(fechados()); }

    // What a clean game lists for the file as it is now.
    std::string listagem() const {
        const std::optional<std::string> agora = conteudo();
        return agora ? CABECALHO + apoio::linhasDaTabela(*agora) : SEM_PONTUACOES;
    }

    apoio::PastaTemporaria pasta, marcas;
};

TEST_P(Varrimento, UmaFalhaEmCadaChamada) {
    const fs::path registo = marcas.caminho() / "registo";
    preparar();
    const apoio::Execucao limpa = jogar("", {"REGISTO=" + registo.string()});
    ASSERT_TRUE(limpa.acabou);
    const std::string pontos = apoio::pontuacaoFinal(limpa.saida);
    const std::string linha = "ze " + pontos + "\n";
    const std::vector<apoio::Chamada> chamadas = apoio::chamadasRegistadas(registo);
    ASSERT_FALSE(chamadas.empty());

    int corridas = 0, gravadas = 0, recusadas = 0;
    for (const apoio::Chamada& chamada : chamadas) {
        const auto erros = errosDe().find(chamada.nome);
        ASSERT_NE(erros, errosDe().end()) << "no errors known for " << chamada.nome;
        for (const std::string& erro : erros->second) {
            if (erro == "CURTA" && chamada.nome != "write") continue;
            const std::string falha = chamada.nome + ":" + std::to_string(chamada.uso) + ":" + erro;
            SCOPED_TRACE(std::string(tipo().nome) + ", " + falha);
            preparar();
            const apoio::Execucao e = jogar(falha);
            ++corridas;
            ASSERT_TRUE(e.acabou);
            EXPECT_EQ(e.estado, 0);
            EXPECT_FALSE(usouUmFechado()) << "a call on a descriptor already closed";
            const std::optional<std::string> depois = conteudo();
            if (tipo().grava) {
                const int ditas = apoio::contar(e.saida, GRAVADA) + apoio::contar(e.saida, ERRO_FICHEIRO);
                EXPECT_EQ(ditas, 1) << "one answer to the save";
                EXPECT_TRUE(apoio::terminaCom(e.saida, GRAVADA + SAI) || apoio::terminaCom(e.saida, ERRO_FICHEIRO + SAI));
                if (apoio::terminaCom(e.saida, GRAVADA + SAI)) {
                    ++gravadas;
                    EXPECT_TRUE(podeFicarGravada(chamada.nome, erro)) << "said saved after that call failed";
                    // A file whose end could not be read gets a line break first.
                    const std::string antes = tipo().antes.value_or("");
                    EXPECT_TRUE(depois == antes + linha || depois == antes + "\n" + linha)
                        << "said saved, and the file holds: " << depois.value_or("(no file)");
                } else {
                    ++recusadas;
                    EXPECT_EQ(depois, tipo().antes) << "said not saved, and the file changed";
                }
            } else {
                EXPECT_EQ(depois, tipo().antes) << "a listing changed the file";
                // A listing cut short shows the rows before the fault, whole.
                const std::string cheia = MENU + listagem() + SAI;
                const bool semFicheiro = e.saida == MENU + SEM_PONTUACOES + SAI;
                const bool prefixo = e.saida.rfind(MENU + CABECALHO, 0) == 0 && apoio::terminaCom(e.saida, SAI) &&
                                     cheia.rfind(e.saida.substr(0, e.saida.size() - SAI.size()), 0) == 0;
                EXPECT_TRUE(semFicheiro || prefixo) << e.saida;
            }
            // The next game, with nothing failing, lists every whole line.
            const apoio::Execucao seguinte = apoio::executarJogo(pasta.caminho(), "2\n0\n", 20);
            EXPECT_EQ(seguinte.saida, MENU + listagem() + SAI);
        }
    }
    std::printf("%s: %zu calls, %d runs, %d said saved, %d said not saved\n", tipo().nome, chamadas.size(), corridas,
                gravadas, recusadas);
    RecordProperty("corridas", corridas);
}

// Two faults in one run: the line's sync fails, and then each call the
// game makes after it (the cut-back, the close) fails in turn. The answer
// is the error line, and the file is as it was; but where the call that
// fails is the one that gives the file's length (lseek) or makes the cut
// (ftruncate), nothing can take the line back: it stays, whole. A new file
// that the game then cannot remove again (its look at the name, or the
// removal, fails) stays empty, which lists as nothing.
class DepoisDeUmaSincronizacaoFalhada : public Varrimento {};

TEST_P(DepoisDeUmaSincronizacaoFalhada, CadaChamadaDoCorteFalha) {
    const std::string sincronizacao = "fdatasync:1:EIO";
    const fs::path registo = marcas.caminho() / "registo";
    preparar();
    const apoio::Execucao falhada = jogar(sincronizacao, {"REGISTO=" + registo.string()});
    ASSERT_TRUE(apoio::terminaCom(falhada.saida, ERRO_FICHEIRO + SAI));
    const std::string linha = "ze " + apoio::pontuacaoFinal(falhada.saida) + "\n";
    const std::vector<apoio::Chamada> chamadas = apoio::chamadasRegistadas(registo);
    std::size_t depois = 0;
    while (depois < chamadas.size() && chamadas[depois].nome != "fdatasync") ++depois;
    ASSERT_LT(depois, chamadas.size());
    int corridas = 0;
    for (std::size_t i = depois + 1; i < chamadas.size(); ++i) {
        const std::string falha = chamadas[i].nome + ":" + std::to_string(chamadas[i].uso) + ":EIO";
        SCOPED_TRACE(std::string(tipo().nome) + ", " + sincronizacao + ", then " + falha);
        preparar();
        const apoio::Execucao e = jogar(sincronizacao + "," + falha);
        ++corridas;
        ASSERT_TRUE(e.acabou);
        EXPECT_EQ(e.estado, 0);
        EXPECT_FALSE(usouUmFechado()) << "a call on a descriptor already closed";
        EXPECT_TRUE(apoio::terminaCom(e.saida, ERRO_FICHEIRO + SAI));
        const std::optional<std::string> agora = conteudo();
        if (chamadas[i].nome == "lseek" || chamadas[i].nome == "ftruncate") {
            const std::string antes = tipo().antes.value_or("");
            EXPECT_TRUE(agora == tipo().antes || agora == antes + linha || (!tipo().antes && agora == std::string()))
                << agora.value_or("(no file)");
        } else {
            EXPECT_TRUE(agora == tipo().antes || (!tipo().antes && agora == std::string()))
                << "said not saved, and the file holds: " << agora.value_or("(no file)");
        }
        const apoio::Execucao seguinte = apoio::executarJogo(pasta.caminho(), "2\n0\n", 20);
        EXPECT_EQ(seguinte.saida, MENU + listagem() + SAI);
    }
    EXPECT_GT(corridas, 0);
}

// strace would trace the emulator, not the game; and LeakSanitizer cannot
// run under it, nor does the injector see the sanitizers' own calls.
#if !defined(QUIMBERLOSTAN_EMULADO) && !defined(QUIMBERLOSTAN_SANITIZADO)
// The injector's name for a kernel call strace shows (its name, its second
// argument, and the rest of its arguments): the one call on files made
// with it; where several are, the stat family and fcntl, its arguments say
// which.
std::string nomeDoInjetor(const std::string& nucleo, const std::string& segundo, const std::string& resto) {
    std::vector<std::string> candidatas;
    for (const ChamadaAFicheiros& chamada : CHAMADAS_A_FICHEIROS)
        for (const std::string& k : palavras(chamada.nucleo))
            if (k == nucleo) candidatas.push_back(chamada.nome);
    if (candidatas.size() == 1) return candidatas[0];
    auto entre = [&](const char* nome) { return std::find(candidatas.begin(), candidatas.end(), nome) != candidatas.end(); };
    if (entre("fstat") && segundo == "\"\"") return "fstat";
    if (entre("lstat") && resto.find("AT_SYMLINK_NOFOLLOW") != std::string::npos) return "lstat";
    if (entre("stat") && segundo != "\"\"") return "stat";
    if (entre("fcntl_ofd")) return (segundo + resto).find("F_OFD_") != std::string::npos ? "fcntl_ofd" : "fcntl";
    return nucleo;  // none: the record will not match
}

// What strace is asked to trace: every kernel call the game makes on files
// with, and where it begins to confine itself and makes its socket pair.
std::string oQueORastoSegue() {
    std::set<std::string> nomes = {"prctl", "socketpair"};
    for (const ChamadaAFicheiros& chamada : CHAMADAS_A_FICHEIROS)
        for (const std::string& k : palavras(chamada.nucleo)) nomes.insert(k);
    std::string lista = "trace=";
    for (const std::string& nome : nomes) lista += (lista.size() > 6 ? "," : "") + nome;
    return lista;
}

// The calls of a run as strace saw them, from the game's confinement on,
// each under the injector's name for it; the calls on standard input and
// output, on the injector's own notes and on the ends of the game's socket
// pair (no files), left out. The game is the first process in the trace;
// the other, its porteiro, starts with the pair's ends the game had.
std::vector<std::string> chamadasDoStrace(const fs::path& rasto) {
    static const std::regex linha(R"(^(\d+) +(\w+)\(([^,)]*)(?:, *([^,)]*))?(.*)$)");
    static const std::regex par(R"(\[(\d+), (\d+)\]\) = 0$)");
    std::vector<std::string> chamadas;
    bool confinado = false;
    std::string jogo;
    std::set<std::string> doPar;
    std::map<std::string, std::set<std::string>> sockets;
    std::istringstream linhas(apoio::lerFicheiro(rasto));
    for (std::string texto; std::getline(linhas, texto);) {
        // A call the other process interrupted is written in two halves:
        // its name and arguments are on the first.
        static const std::string interrompida = " <unfinished ...>";
        if (texto.size() > interrompida.size() && texto.ends_with(interrompida))
            texto.resize(texto.size() - interrompida.size());
        std::smatch m;
        if (!std::regex_match(texto, m, linha)) continue;
        const std::string pid = m[1], nome = m[2], primeiro = m[3], segundo = m[4], resto = m[5];
        if (jogo.empty()) jogo = pid;
        if (sockets.count(pid) == 0) sockets[pid] = doPar;
        std::smatch fds;
        if (nome == "socketpair" && std::regex_search(texto, fds, par)) {
            doPar = {fds[1], fds[2]};
            sockets[pid].insert(doPar.begin(), doPar.end());
            continue;
        }
        if (nome == "prctl") {
            confinado = confinado || (pid == jogo && primeiro == "PR_SET_NO_NEW_PRIVS");
            continue;
        }
        if (nome == "close" && sockets[pid].erase(primeiro) > 0) continue;
        if (!confinado) continue;
        const bool porDescritor = nome != "openat" && nome != "open" && nome != "unlink" && nome != "unlinkat" &&
                                  nome != "statfs" && nome != "statfs64" &&
                                  !(nome.find("stat") != std::string::npos && primeiro == "AT_FDCWD");
        if (porDescritor && std::isdigit(static_cast<unsigned char>(primeiro[0])) && std::stoi(primeiro) <= 2) continue;
        chamadas.push_back(nomeDoInjetor(nome, segundo, resto));
    }
    return chamadas;
}

// The injector stands in front of every call the game makes on its files,
// under whatever name the game imports it (64-bit, time64, fortified): for
// each kind of save and the listing, its record lists the calls strace sees
// the same run make, in the same order, once the game begins to confine
// itself. A name the injector does not define would make a call the sweep
// above never fails.
TEST_P(Varrimento, OInjetorVeCadaChamada) {
    const fs::path registo = marcas.caminho() / "registo", rasto = marcas.caminho() / "rasto";
    preparar();
    const apoio::Execucao registada = jogar("", {"REGISTO=" + registo.string()});
    ASSERT_TRUE(registada.acabou);
    std::vector<std::string> vistas;
    bool confinado = false;
    std::istringstream linhas(apoio::lerFicheiro(registo));
    for (std::string nome, resto; linhas >> nome && std::getline(linhas, resto);) {
        confinado = confinado || nome == "confinar";
        if (confinado && nome != "confinar" && nome != "aberto") vistas.push_back(nome);
    }
    ASSERT_FALSE(vistas.empty());

    // The same run again under strace, the injector preloaded into the game
    // alone, recording nothing (so it makes no call of its own).
    preparar();
    const std::string preload = apoio::comHoraFixa(apoio::SEMENTE_GRAVADA).front() + " " + apoio::injetor().string();
    apoio::Ambiente ambiente;
    if (*tipo().sempre != '\0') ambiente.push_back(std::string("QUIMBERLOSTAN_INJETOR_FALHA=") + tipo().sempre);
    const apoio::Execucao rastreada = apoio::executarPrograma(
        pasta.caminho(),
        {QUIMBERLOSTAN_STRACE, "-f", "-qq", "-o", rasto.string(), "-E", preload, "-e",
         oQueORastoSegue(),
         apoio::executavel().string()},
        entrada(), 30, ambiente);
    ASSERT_TRUE(rastreada.acabou);
    EXPECT_EQ(rastreada.saida, registada.saida);
    const std::vector<std::string> doStrace = chamadasDoStrace(rasto);
    std::string umas, outras;
    for (const std::string& c : vistas) umas += c + " ";
    for (const std::string& c : doStrace) outras += c + " ";
    EXPECT_EQ(umas, outras) << "the injector's record, then strace's";
}
#endif

std::string nomeDoTipo(const testing::TestParamInfo<Tipo>& tipo) {
    std::string nome;
    for (const char* c = tipo.param.nome; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) nome += *c;
    return nome;
}

INSTANTIATE_TEST_SUITE_P(Tipos, Varrimento, testing::ValuesIn(TIPOS), nomeDoTipo);
INSTANTIATE_TEST_SUITE_P(Tipos, DepoisDeUmaSincronizacaoFalhada,
                         testing::ValuesIn(TIPOS, TIPOS + sizeof TIPOS / sizeof TIPOS[0] - 1), nomeDoTipo);

}  // namespace
