/*
 * Support code for tests that either call the game's code in-process or run the real executable.
 * The functions that run the game lay out its input in a temporary folder or a pipe, fork,
 * redirect the child's descriptors, and replace the child with the game through tornarSeOJogo; the
 * parent then gathers output and exit status into an Execucao. The remaining helpers rebuild in
 * this process the fleet that a seed gives and turn its cells into typed shots, so a scripted
 * match matches the game only when both use the same seed.
 */
#include "apoio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace apoio {

namespace fs = std::filesystem;

namespace {

void acrescentarAString(void* alvo, const char* dados, long tamanho) {
    // alvo is the address of escrito_ that the constructor hands to abrirSaida, hence the cast
    // back to a string.
    static_cast<std::string*>(alvo)->append(dados, static_cast<std::size_t>(tamanho));
}

}  // namespace

ConsolaDeMemoria::ConsolaDeMemoria(std::string entrada, long porLeitura)
    : dados_(std::move(entrada)), registos_(std::make_unique<Registos>()) {
    // Memoria points into dados_ instead of owning the bytes, so dados_ must stay unchanged while
    // the console is in use. The output record likewise holds the address of escrito_.
    memoria_ = Memoria{dados_.data(), static_cast<long>(dados_.size()), porLeitura};
    abrirSaida(registos_->saida, acrescentarAString, &escrito_);
    abrirEntradaMemoria(registos_->entrada, memoria_, &registos_->saida);
}

const std::string& ConsolaDeMemoria::texto() {
    enviar(registos_->saida);
    // This refers to the live string: it grows with later writes, so copy it to compare two
    // moments.
    return escrito_;
}

PastaTemporaria::PastaTemporaria() {
    std::string modelo = (fs::temp_directory_path() / "quimberlostan-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so the string must be writable and holds the real
    // path afterwards.
    if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
    // The error_code overloads keep a failed clean-up from throwing out of the destructor.
    std::error_code erro;
    // A test may have made things read-only; give write back before removing.
    fs::permissions(caminho_, fs::perms::owner_all, fs::perm_options::add, erro);
    fs::remove_all(caminho_, erro);
}

// The old folder is saved before the change. The working directory belongs to the whole process,
// so nested objects must end in reverse order, as scopes do.
DentroDe::DentroDe(const fs::path& pasta) : anterior_(fs::current_path()) {
    fs::current_path(pasta);
}

DentroDe::~DentroDe() {
    std::error_code erro;
    fs::current_path(anterior_, erro);
}

// A file that cannot be opened gives an empty string, just as an empty file does; check for
// existence first where the difference matters.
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

namespace {

// In the child: takes the environment given, enters the folder and becomes the game.
[[noreturn]] void tornarSeOJogo(const fs::path& pasta, const Ambiente& ambiente) {
    // putenv keeps the pointer instead of copying the text, so the strings must live until execl
    // replaces the process.
    for (const std::string& variavel : ambiente) putenv(const_cast<char*>(variavel.c_str()));
    const std::string programa = executavel().string();
    if (chdir(pasta.c_str()) == 0)
        execl(programa.c_str(), programa.c_str(), static_cast<char*>(nullptr));
    // Reached only if chdir or execl failed. _exit skips the exit handlers and the stdio buffers
    // inherited from the test process; the test sees status 127.
    _exit(127);
}

// Waits for the child, killing it once the time is up.
Execucao esperarPeloJogo(pid_t filho, std::chrono::steady_clock::time_point limite,
                         const fs::path& ficheiroSaida) {
    Execucao execucao;
    int estado = 0;
    for (;;) {
        const pid_t pronto = waitpid(filho, &estado, WNOHANG);
        if (pronto == filho) {
            execucao.acabou = true;
            break;
        }
        if (std::chrono::steady_clock::now() > limite) {
            kill(filho, SIGKILL);
            // The killed child still has to be reaped. acabou stays false, so estado keeps its -1.
            waitpid(filho, &estado, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A game ended by a signal of its own has acabou true but estado still -1.
    if (execucao.acabou && WIFEXITED(estado)) execucao.estado = WEXITSTATUS(estado);
    execucao.saida = lerFicheiro(ficheiroSaida);
    return execucao;
}

}  // namespace

Execucao executarJogo(const fs::path& pasta, const std::string& entrada, int segundos,
                      const Ambiente& ambiente) {
    // Standard input and output go through files kept outside the game's
    // folder, so the game sees only what it made itself.
    PastaTemporaria es;
    const fs::path ficheiroEntrada = es.caminho() / "entrada";
    const fs::path ficheiroSaida = es.caminho() / "saida";
    escreverFicheiro(ficheiroEntrada, entrada);

    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    const pid_t filho = fork();
    if (filho == 0) {
        const int in = open(ficheiroEntrada.c_str(), O_RDONLY);
        const int out = open(ficheiroSaida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
        tornarSeOJogo(pasta, ambiente);
    }
    // es lives until this call has read the output file, and only then is the folder removed.
    return esperarPeloJogo(filho, limite, ficheiroSaida);
}

Execucao executarPorPipe(const fs::path& pasta, const std::vector<Pedaco>& pedacos, int segundos,
                         const Ambiente& ambiente) {
    PastaTemporaria es;
    const fs::path ficheiroSaida = es.caminho() / "saida";
    int tubo[2];
    if (pipe(tubo) != 0) throw std::runtime_error("pipe failed");
    // A game that has already left must not take the test down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    const pid_t filho = fork();
    if (filho == 0) {
        const int out = open(ficheiroSaida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(tubo[0], 0) < 0 || dup2(out, 1) < 0) _exit(127);
        // After dup2 the child must drop its copy of the write end too, or its own standard input
        // would never reach end of file.
        close(tubo[0]);
        close(tubo[1]);
        tornarSeOJogo(pasta, ambiente);
    }
    close(tubo[0]);
    for (const Pedaco& pedaco : pedacos) {
        // The pauses count against the limit set before the fork: 3 seconds of them out of 5 leave
        // the game 2 to finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(pedaco.pausaMs));
        if (write(tubo[1], pedaco.bytes.data(), pedaco.bytes.size()) < 0) break;
    }
    // Closing the last write end is what gives the game its end of input.
    close(tubo[1]);
    return esperarPeloJogo(filho, limite, ficheiroSaida);
}

Execucao executarComLimite(const fs::path& pasta, const std::string& entrada, long long limite,
                           bool ignorarSIGXFSZ, int segundos) {
    PastaTemporaria es;
    const fs::path ficheiroEntrada = es.caminho() / "entrada";
    escreverFicheiro(ficheiroEntrada, entrada);
    int tubo[2];
    if (pipe(tubo) != 0) throw std::runtime_error("pipe failed");

    const pid_t filho = fork();
    if (filho == 0) {
        const rlimit limites{static_cast<rlim_t>(limite), static_cast<rlim_t>(limite)};
        const int in = open(ficheiroEntrada.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(tubo[1], 1) < 0 || setrlimit(RLIMIT_FSIZE, &limites) != 0)
            _exit(127);
        close(tubo[0]);
        close(tubo[1]);
        // Both dispositions survive execl. Ignored, a write past the limit fails with EFBIG; at
        // the default, the signal ends the game.
        std::signal(SIGXFSZ, ignorarSIGXFSZ ? SIG_IGN : SIG_DFL);
        tornarSeOJogo(pasta, {});
    }
    // With the parent's write end closed, read returns 0 once the game has gone.
    close(tubo[1]);
    Execucao execucao;
    const auto limiteTempo = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    // The pipe is drained before waiting for the child, since a game blocked on a full pipe would
    // never exit. The 50 ms poll lets the time limit be checked even when nothing arrives.
    for (;;) {
        pollfd pedido{tubo[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() > limiteTempo) break;
        if (poll(&pedido, 1, 50) <= 0) continue;
        char bloco[4096];
        const ssize_t n = read(tubo[0], bloco, sizeof bloco);
        if (n <= 0) break;
        execucao.saida.append(bloco, static_cast<std::size_t>(n));
    }
    close(tubo[0]);
    int estado = 0;
    for (;;) {
        if (waitpid(filho, &estado, WNOHANG) == filho) {
            execucao.acabou = true;
            break;
        }
        if (std::chrono::steady_clock::now() > limiteTempo) {
            kill(filho, SIGKILL);
            waitpid(filho, &estado, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (execucao.acabou && WIFEXITED(estado)) execucao.estado = WEXITSTATUS(estado);
    return execucao;
}

Ambiente comHoraFixa(std::uint32_t semente) {
    Ambiente ambiente{std::string("LD_PRELOAD=") + QUIMBERLOSTAN_HORA_FIXA,
                      "QUIMBERLOSTAN_HORA=" + std::to_string(semente)};
    // Under AddressSanitizer the preloaded library comes before its run-time.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        ambiente.push_back(std::string("ASAN_OPTIONS=") + asan + ":verify_asan_link_order=0");
    return ambiente;
}

std::vector<SessaoGravada> sessoesGravadas() {
    std::vector<SessaoGravada> sessoes;
    for (const fs::directory_entry& pasta : fs::directory_iterator(QUIMBERLOSTAN_SESSOES)) {
        const fs::path p = pasta.path();
        // Keeps a missing file (nullopt) apart from an empty one, which lerFicheiro alone cannot
        // do.
        auto seHouver = [&](const char* nome) -> std::optional<std::string> {
            if (!fs::exists(p / nome)) return std::nullopt;
            return lerFicheiro(p / nome);
        };
        sessoes.push_back({p.filename().string(), lerFicheiro(p / "entrada"),
                           lerFicheiro(p / "saida"), seHouver("antes"), seHouver("depois")});
    }
    // Directory iteration has no set order, so sorting by name keeps the list the same from run to
    // run.
    std::sort(sessoes.begin(), sessoes.end(),
              [](const SessaoGravada& a, const SessaoGravada& b) { return a.nome < b.nome; });
    return sessoes;
}

void PrintTo(const SessaoGravada& sessao, std::ostream* saida) { *saida << sessao.nome; }

int contar(const std::string& texto, const std::string& parte) {
    int n = 0;
    // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

Mesa frotaDaSemente(std::uint32_t semente) {
    // Seeding must come before the fleet is placed, as the placement draws on the generator. It
    // also leaves the generator reseeded for whatever runs next.
    semearGerador(semente);
    Mesa mesa;
    inicializarTabuleiro(mesa.tabuleiro);
    colocarFrotaAleatoria(mesa.tabuleiro, mesa.frota);
    return mesa;
}

// Orientation 1 runs along the row, anything else down the column: size 3 from (2, 3) gives (2,3),
// (2,4), (2,5) or (2,3), (3,3), (4,3).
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
    // Keeps the first MAX_TIROS sea cells. The board must have at least that many, because resize
    // would fill a shorter list with (0, 0).
    mar.resize(MAX_TIROS);
    return comoTiros(mar);
}

std::string desenho(const std::string (&linhas)[10]) {
    std::string texto = "\n   0 1 2 3 4 5 6 7 8 9 \n";
    for (int l = 0; l < 10; ++l) {
        texto += std::to_string(l) + "  ";
        // A space follows each character, the last one included, so every row ends in a space, as
        // the heading does.
        for (char c : linhas[l]) texto += std::string(1, c) + " ";
        texto += "\n";
    }
    return texto;
}

}  // namespace apoio
