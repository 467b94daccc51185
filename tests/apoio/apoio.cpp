#include "apoio.h"

#include <gtest/gtest.h>

#include "executar.h"
#include "sistema.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace apoio {

namespace fs = std::filesystem;

namespace {

// The tables of the tests in this process are shown on a UTF-8 console,
// whatever locale the runner has; a test that wants another sets its own.
[[maybe_unused]] const bool CONSOLA_EM_UTF8 = [] {
#ifdef _WIN32
    return _putenv_s("LC_ALL", "C.UTF-8") == 0;
#else
    return setenv("LC_ALL", "C.UTF-8", 1) == 0;
#endif
}();

}  // namespace

PastaTemporaria::PastaTemporaria() : PastaTemporaria(fs::temp_directory_path()) {}

PastaTemporaria::PastaTemporaria(const fs::path& base) {
    // mkdtemp picks the name and creates the folder in one step, so forked
    // children and suites running side by side never race for a name.
    std::string modelo = (base / "quimberlostan-XXXXXX").string();
#ifdef _WIN32
    // No mkdtemp here: _mktemp_s names, and a failed _mkdir means the name was taken.
    const std::string molde = modelo;
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        modelo = molde;
        if (_mktemp_s(modelo.data(), modelo.size() + 1) == 0 && _mkdir(modelo.c_str()) == 0) {
            caminho_ = modelo;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
#else
    if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("no temporary folder could be made");
    caminho_ = modelo;
#endif
}

PastaTemporaria::~PastaTemporaria() {
    std::error_code erro;
    // A test may have made things read-only; give write back before removing.
    fs::permissions(caminho_, fs::perms::owner_all, fs::perm_options::add, erro);
    fs::remove_all(caminho_, erro);
}

#ifndef _WIN32
namespace {

// Whether every folder from the root down to this one lets others through.
bool todosPassam(const fs::path& pasta) {
    std::error_code erro;
    const fs::path absoluta = fs::absolute(pasta, erro);
    if (erro || !fs::is_directory(absoluta, erro)) return false;
    for (fs::path p = absoluta;; p = p.parent_path()) {
        const fs::perms permissoes = fs::status(p, erro).permissions();
        if (erro || (permissoes & fs::perms::others_exec) == fs::perms::none) return false;
        if (p == p.parent_path()) return true;
    }
}

}  // namespace

fs::path baseAoAlcanceDeTodos() {
    std::vector<fs::path> candidatas{fs::temp_directory_path()};
    for (const char* pasta : {"/tmp", "/var/tmp", "/dev/shm"}) candidatas.emplace_back(pasta);
    for (const fs::path& pasta : candidatas) {
        const int d = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d < 0) continue;
        const bool escrevivel = faccessat(d, ".", W_OK, AT_EACCESS) == 0;
        close(d);
        if (escrevivel && todosPassam(pasta)) return pasta;
    }
    throw std::runtime_error(
        "no folder here that an ordinary user can reach and the tests can write: "
        "TMPDIR, /tmp, /var/tmp and /dev/shm each sit below a folder closed to others");
}
#endif

DentroDe::DentroDe(const fs::path& pasta) : anterior_(fs::current_path()) {
    fs::current_path(pasta);
}

DentroDe::~DentroDe() {
    std::error_code erro;
    fs::current_path(anterior_, erro);
}

std::string lerFicheiro(const fs::path& ficheiro) {
    std::ifstream entrada(ficheiro, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    return conteudo.str();
}

std::string comQuebras(const std::string& texto) {
    std::string resultado;
    for (char c : texto) {
        if (c == '\n')
            resultado += QUEBRA_DE_LINHA;
        else
            resultado += c;
    }
    return resultado;
}

std::string semCR(const std::string& texto) {
    std::string resultado;
    for (std::size_t i = 0; i < texto.size(); ++i)
        if (!(texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n')) resultado += texto[i];
    return resultado;
}

std::string emRegex(const std::string& texto) {
    std::string padrao;
    for (char c : texto) {
        if (std::strchr("[](){}.*+?^$|\\", c) != nullptr && c != '\0') padrao += '\\';
        padrao += c;
    }
    return padrao;
}

void escreverFicheiro(const fs::path& ficheiro, const std::string& conteudo) {
    std::ofstream saida(ficheiro, std::ios::binary);
    saida << conteudo;
}

std::string bytesAoAcaso(std::size_t quantos, std::uint32_t semente) {
    std::mt19937 gerador(semente);
    std::string bytes(quantos, '\0');
    for (char& b : bytes) b = static_cast<char>(gerador() & 0xff);
    return bytes;
}

std::vector<SessaoGravada> sessoesGravadas() {
    std::vector<SessaoGravada> sessoes;
    for (const fs::directory_entry& pasta : fs::directory_iterator(QUIMBERLOSTAN_SESSOES)) {
        const fs::path p = pasta.path();
        auto seHouver = [&](const char* nome) -> std::optional<std::string> {
            if (!fs::exists(p / nome)) return std::nullopt;
            return lerFicheiro(p / nome);
        };
        sessoes.push_back({p.filename().string(), lerFicheiro(p / "entrada"),
                           lerFicheiro(p / "saida"), seHouver("antes"), seHouver("depois")});
    }
    std::sort(sessoes.begin(), sessoes.end(),
              [](const SessaoGravada& a, const SessaoGravada& b) { return a.nome < b.nome; });
    return sessoes;
}

void PrintTo(const SessaoGravada& sessao, std::ostream* saida) { *saida << sessao.nome; }

std::string inicioDaLinha(int posicao, const std::string& nome) {
    return DIALOGO_LINHA + std::to_string(posicao) + DIALOGO_LINHA_NOME + nome + DIALOGO_LINHA_PONTOS;
}

std::string linhaDaTabela(int posicao, const std::string& nome, const std::string& pontos) {
    return inicioDaLinha(posicao, nome) + pontos + "\n";
}

std::string linhasDaTabela(const std::vector<std::string>& entradas) {
    std::string texto;
    for (const std::string& entrada : entradas) texto += entrada + "\n";
    return linhasDaTabela(texto);
}

std::string linhasDaTabela(std::string conteudo) {
    for (char& c : conteudo)
        if (c == '\0') c = ' ';
    static const std::regex numero("[+-]?\\d+");
    std::istringstream palavras(conteudo);
    std::string nome, pontos, tabela;
    for (int posicao = 1; palavras >> nome >> pontos; ++posicao) {
        if (!std::regex_match(pontos, numero)) break;
        tabela += linhaDaTabela(posicao, nome, std::to_string(std::stoi(pontos)));
    }
    return tabela;
}

std::string pontuacaoFinal(const std::string& saida) {
    static const std::regex linha(emRegex(FIM_DE_JOGO) + "(\\d+)" + emRegex(PONTOS));
    std::smatch m;
    return std::regex_search(saida, m, linha) ? m[1].str() : "?";
}

int contar(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

std::string cinquentaTiros() {
    std::string tiros;
    for (int l = 0; l < 5; ++l)
        for (int c = 0; c < 10; ++c) tiros += std::to_string(l) + " " + std::to_string(c) + "\n";
    return tiros;
}

std::string sessaoDePartidas(int jogo, int partidas, int letras) {
    std::string sessao;
    for (int k = 0; k < partidas; ++k)
        sessao += "1\n" + cinquentaTiros() + nomeDaGravacao(jogo, k, letras) + "\n";
    return sessao + "0\n";
}

std::string nomeDaGravacao(int jogo, int partida, int letras) {
    std::string nome = "jogador" + std::to_string(jogo) + "-" + std::to_string(partida) + "-";
    nome.resize(static_cast<std::size_t>(letras) > nome.size() ? static_cast<std::size_t>(letras)
                                                               : nome.size(),
                'z');
    return nome;
}

void verificarGravacoesEmSimultaneo(const std::string& conteudo, int jogos, int partidas, int letras,
                                    int recusadas) {
    std::vector<int> vistos(static_cast<std::size_t>(jogos * partidas), 0);
    std::istringstream linhas(conteudo);
    // Every score of a 50-shot match is a whole number of ships.
    const std::regex formato("jogador(\\d+)-(\\d+)-z* (0|\\d+00)");
    // A fleet that lies wholly in the five rows shot at is sunk before the
    // 50th shot: the row of the next shot is then read as the name, and the
    // rest of the match's input is refused at the menu. That save is whole,
    // under the name of a digit, with a winning score.
    const std::regex ganhaCedo("[0-4] 1[0-4][0-9]0");
    int total = 0, cedo = 0;
    for (std::string linha; std::getline(linhas, linha); ++total) {
        std::smatch m;
        if (std::regex_match(linha, ganhaCedo)) {
            ++cedo;
            continue;
        }
        ASSERT_TRUE(std::regex_match(linha, m, formato)) << "damaged line " << total + 1 << ": '" << linha << "'";
        const int jogo = std::stoi(m[1]), partida = std::stoi(m[2]);
        ASSERT_TRUE(jogo < jogos && partida < partidas) << linha;
        EXPECT_EQ(m[0].str().find(' '), nomeDaGravacao(jogo, partida, letras).size()) << linha;
        ++vistos[static_cast<std::size_t>(jogo * partidas + partida)];
    }
    // A save the game said it could not make is not in the file; every
    // other one is, once.
    EXPECT_EQ(total, jogos * partidas - recusadas) << "lines in the file, " << recusadas << " saves refused";
    int emFalta = 0;
    for (int i = 0; i < jogos * partidas; ++i) {
        EXPECT_LE(vistos[static_cast<std::size_t>(i)], 1) << nomeDaGravacao(i / partidas, i % partidas, letras);
        emFalta += vistos[static_cast<std::size_t>(i)] == 0 ? 1 : 0;
    }
    EXPECT_EQ(emFalta, cedo + recusadas) << "saves missing, beyond the matches won early and the saves refused";
}

std::string desenho(const std::string (&linhas)[10]) {
    std::string texto = "\n   0 1 2 3 4 5 6 7 8 9 \n";
    for (int l = 0; l < 10; ++l) {
        texto += std::to_string(l) + "  ";
        for (char c : linhas[l]) texto += std::string(1, c) + " ";
        texto += "\n";
    }
    return texto;
}

}  // namespace apoio
