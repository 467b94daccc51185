#include "apoio.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace apoio {

namespace fs = std::filesystem;

PastaTemporaria::PastaTemporaria() {
    std::string modelo = (fs::temp_directory_path() / "quimberlostan-XXXXXX").string();
    if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
    std::error_code erro;
    // A test may have made things read-only; give write back before removing.
    fs::permissions(caminho_, fs::perms::owner_all, fs::perm_options::add, erro);
    fs::remove_all(caminho_, erro);
}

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

void escreverFicheiro(const fs::path& ficheiro, const std::string& conteudo) {
    std::ofstream saida(ficheiro, std::ios::binary);
    saida << conteudo;
}

fs::path executavel() { return QUIMBERLOSTAN_EXE; }

Execucao executarJogo(const fs::path& pasta, const std::string& entrada, int segundos) {
    // Standard input and output go through files kept outside the game's
    // folder, so the game sees only what it made itself.
    PastaTemporaria es;
    const fs::path ficheiroEntrada = es.caminho() / "entrada";
    const fs::path ficheiroSaida = es.caminho() / "saida";
    escreverFicheiro(ficheiroEntrada, entrada);

    const pid_t filho = fork();
    if (filho == 0) {
        const int in = open(ficheiroEntrada.c_str(), O_RDONLY);
        const int out = open(ficheiroSaida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(pasta.c_str()) != 0)
            _exit(127);
        const std::string programa = executavel().string();
        execl(programa.c_str(), programa.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    Execucao execucao;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    int estado = 0;
    for (;;) {
        const pid_t pronto = waitpid(filho, &estado, WNOHANG);
        if (pronto == filho) {
            execucao.acabou = true;
            break;
        }
        if (std::chrono::steady_clock::now() > limite) {
            kill(filho, SIGKILL);
            waitpid(filho, &estado, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (execucao.acabou && WIFEXITED(estado)) execucao.estado = WEXITSTATUS(estado);
    execucao.saida = lerFicheiro(ficheiroSaida);
    return execucao;
}

int contar(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

Mesa frotaDaSemente(std::uint32_t semente) {
    semearGerador(semente);
    Mesa mesa;
    inicializarTabuleiro(mesa.tabuleiro);
    colocarFrotaAleatoria(mesa.tabuleiro, mesa.frota);
    return mesa;
}

std::vector<Celula> celulasDe(const Navio& navio) {
    std::vector<Celula> celulas;
    for (int i = 0; i < navio.tamanho; ++i)
        celulas.push_back(navio.orientacao == 1 ? Celula{navio.linha, navio.coluna + i}
                                                : Celula{navio.linha + i, navio.coluna});
    return celulas;
}

std::vector<Celula> celulasDosNavios(const Mesa& mesa) {
    std::vector<Celula> celulas;
    for (const Navio& navio : mesa.frota)
        for (Celula c : celulasDe(navio)) celulas.push_back(c);
    return celulas;
}

std::vector<Celula> celulasDeMar(const Tabuleiro& tabuleiro) {
    std::vector<Celula> mar;
    for (int l = 0; l < TAM_TABULEIRO; ++l)
        for (int c = 0; c < TAM_TABULEIRO; ++c)
            if (tabuleiro.celula[l][c] == MAR) mar.push_back({l, c});
    return mar;
}

std::string comoTiros(const std::vector<Celula>& celulas) {
    std::string texto;
    for (auto [l, c] : celulas) texto += std::to_string(l) + " " + std::to_string(c) + "\n";
    return texto;
}

std::string tirosVencedores(std::uint32_t semente) {
    return comoTiros(celulasDosNavios(frotaDaSemente(semente)));
}

std::string tirosFalhados(std::uint32_t semente) {
    std::vector<Celula> mar = celulasDeMar(frotaDaSemente(semente).tabuleiro);
    mar.resize(MAX_TIROS);
    return comoTiros(mar);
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
