// Helpers shared by the test files: temporary folders, files, running the
// real executable, and the fixed texts of the menu.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "consola.h"
#include "dialogo.h"
#include "jogo.h"

namespace apoio {

// The game's own console records over memory: the input is handed out at
// most porLeitura bytes at a time (all at once if 0), and the output is
// collected in a string.
class ConsolaDeMemoria {
public:
    explicit ConsolaDeMemoria(std::string entrada = "", long porLeitura = 0);
    ConsolaDeMemoria(const ConsolaDeMemoria&) = delete;
    ConsolaDeMemoria& operator=(const ConsolaDeMemoria&) = delete;

    Entrada& entrada() { return registos_->entrada; }
    Saida& saida() { return registos_->saida; }
    // Everything written so far, sent from the buffer first.
    const std::string& texto();

private:
    struct Registos {
        Entrada entrada;
        Saida saida;
    };
    std::string dados_;
    Memoria memoria_{};
    std::string escrito_;
    std::unique_ptr<Registos> registos_;  // a few dozen KiB: kept off the stack
};

// What a call writes on a console of its own.
template <typename Funcao>
std::string escritoPor(Funcao funcao) {
    ConsolaDeMemoria consola;
    funcao(consola.saida());
    return consola.texto();
}

// A fresh folder, removed with everything in it when the object goes away.
class PastaTemporaria {
public:
    PastaTemporaria();
    explicit PastaTemporaria(const std::filesystem::path& base);  // made inside base
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;
    const std::filesystem::path& caminho() const { return caminho_; }

private:
    std::filesystem::path caminho_;
};

// A folder to make scratch folders in that an ordinary user can reach
// (every folder above it lets others through) wherever the clone and
// TMPDIR are: TMPDIR, else /tmp, /var/tmp or /dev/shm. Throws, saying why,
// if there is none.
std::filesystem::path baseAoAlcanceDeTodos();
// A copy of the game in the folder, with the clock library the tests
// preload beside it, both for anyone to run; the copy's path.
std::filesystem::path copiarJogo(const std::filesystem::path& pasta);

// Makes a folder the working directory for the object's lifetime.
class DentroDe {
public:
    explicit DentroDe(const std::filesystem::path& pasta);
    ~DentroDe();
    DentroDe(const DentroDe&) = delete;
    DentroDe& operator=(const DentroDe&) = delete;

private:
    std::filesystem::path anterior_;
};

std::string lerFicheiro(const std::filesystem::path& ficheiro);
// The text with each "\n" written as the platform's text files end a line.
std::string comQuebras(const std::string& texto);
// The text with each CRLF read back as "\n", as the game reads either.
std::string semCR(const std::string& texto);
void escreverFicheiro(const std::filesystem::path& ficheiro, const std::string& conteudo);

// What one run of the game left behind.
struct Execucao {
    std::string saida;    // everything written to standard output
    int estado = -1;      // exit status, or -1 if it did not exit normally
    bool acabou = false;  // false if it had to be killed for running too long
};

// Variables added to the game's environment, "NOME=valor" each.
using Ambiente = std::vector<std::string>;

// Runs the real executable in the folder, with entrada as its whole standard
// input, read from a file.
Execucao executarJogo(const std::filesystem::path& pasta, const std::string& entrada,
                      int segundos = 60, const Ambiente& ambiente = {});

// The same with another command in the game's place (argument 0 a full path).
Execucao executarPrograma(const std::filesystem::path& pasta, const std::vector<std::string>& comando,
                          const std::string& entrada, int segundos = 60,
                          const Ambiente& ambiente = {});

// One piece of the input typed into a pipe, after a pause. Each piece
// waits first until the game has read all before it, so that every piece
// ends a read of the game's.
struct Pedaco {
    std::string bytes;
    int pausaMs = 0;
};

// Runs the real executable with its standard input a pipe, fed piece by piece.
Execucao executarPorPipe(const std::filesystem::path& pasta, const std::vector<Pedaco>& pedacos,
                         int segundos = 60, const Ambiente& ambiente = {});

// The same, with noFilho run in the child just before it becomes the
// program (to set limits, drop privileges...); false from it fails the run.
Execucao executarPreparado(const std::filesystem::path& pasta, const std::vector<std::string>& comando,
                           const std::string& entrada, int segundos, const Ambiente& ambiente,
                           const std::function<bool()>& noFilho);

// A run of the game started in the background.
struct EmCurso {
    int pid = -1;
    std::shared_ptr<PastaTemporaria> es;  // where its input and output are kept
    std::chrono::steady_clock::time_point limite;
};
// Starts the game (or the command) as executarPreparado does, without waiting.
EmCurso iniciarJogo(const std::filesystem::path& pasta, const std::string& entrada, int segundos,
                    const Ambiente& ambiente = {}, const std::function<bool()>& noFilho = {},
                    const std::vector<std::string>& comando = {});
// Waits for it to end, killing it once its time is up.
Execucao esperarPor(EmCurso& jogo);

// Runs the real executable with standard input and output pipes. The pieces
// are typed one after another; once the game has printed lidosAteFechar
// bytes, the reader of its output goes away, as "| head -c N" would.
Execucao executarComSaidaQueFecha(const std::filesystem::path& pasta, const std::vector<Pedaco>& pedacos,
                                  std::size_t lidosAteFechar, int segundos = 60);

// Runs the real executable with standard input and output pipes that are
// non-blocking on the game's side (O_NONBLOCK set before it starts), the
// input typed a few bytes at a time and the output read slowly.
Execucao executarNaoBloqueante(const std::filesystem::path& pasta, const std::string& entrada,
                               int segundos = 60, const Ambiente& ambiente = {});

// In a child about to become the game: when the tests run as root, becomes
// the ordinary user nobody, for good; false if that failed.
bool largarPrivilegios();

// Runs corpo in a forked child that has dropped its privileges as above,
// and returns what corpo returned (with a note if the child failed).
std::string semPrivilegios(const std::function<std::string()>& corpo);

// Runs the real executable under a limit on the size of the files it writes
// (RLIMIT_FSIZE), with SIGXFSZ ignored or at its default when it starts.
// Its output comes through a pipe, which the limit does not touch.
Execucao executarComLimite(const std::filesystem::path& pasta, const std::string& entrada,
                           long long limite, bool ignorarSIGXFSZ, int segundos = 60,
                           const Ambiente& ambiente = {}, const std::vector<std::string>& comando = {});

// The environment that preloads a library into the game (LD_PRELOAD).
Ambiente comPreload(const std::string& biblioteca);

// The environment under which the game's clock says semente seconds, and so
// its first match faces the fleet of frotaDaSemente(semente).
Ambiente comHoraFixa(std::uint32_t semente);

// Path of the game's executable under test.
std::filesystem::path executavel();
// The desktop menu's launcher, made for this build: it starts executavel().
std::filesystem::path lancadorDoMenu();

// The fixed texts of the dialogue, from tests/dialogo.cmake: the menu as
// printed before each choice, prompt included; the menu answered with 0
// (SAI) and the answer alone (A_SAIR); the answer to choice 3; the table's
// heading; the answer to choice 2 when no score was ever saved; the lines
// of a failed and of a successful save; the name prompt; and the texts of
// a match.
inline const std::string MENU = DIALOGO_MENU;
inline const std::string A_SAIR = DIALOGO_A_SAIR;
inline const std::string SAI = MENU + A_SAIR;
inline const std::string INVALIDA = DIALOGO_INVALIDA;
inline const std::string INSTRUCOES = DIALOGO_INSTRUCOES;
inline const std::string CABECALHO = DIALOGO_CABECALHO;
inline const std::string SEM_PONTUACOES = DIALOGO_SEM_PONTUACOES;
inline const std::string ERRO_FICHEIRO = DIALOGO_ERRO_FICHEIRO;
inline const std::string GRAVADA = DIALOGO_GRAVADA;
inline const std::string PEDE_NOME = DIALOGO_PEDE_NOME;
inline const std::string FIM_DE_JOGO = DIALOGO_FIM_DE_JOGO;
inline const std::string PONTOS = DIALOGO_PONTOS;
inline const std::string INICIO = DIALOGO_INICIO;
inline const std::string PEDE_TIRO = DIALOGO_PEDE_TIRO;
inline const std::string FORA = DIALOGO_FORA;
inline const std::string REPETIDO = DIALOGO_REPETIDO;
inline const std::string AGUA = DIALOGO_AGUA;
inline const std::string ACERTOU = DIALOGO_ACERTOU;
inline const std::string AFUNDADO = DIALOGO_AFUNDADO;
inline const std::string AFUNDADO_FIM = DIALOGO_AFUNDADO_FIM;
inline const std::string TIROS = DIALOGO_TIROS;
inline const std::string AFUNDADOS = DIALOGO_AFUNDADOS;
inline const std::string VITORIA = DIALOGO_VITORIA;
inline const std::string DERROTA = DIALOGO_DERROTA;

// The text as a regular expression that matches it alone.
std::string emRegex(const std::string& texto);
// The status line after tiros shots with afundados ships sunk, and the line
// of a ship of that size sunk.
std::string linhaDeEstado(int tiros, int afundados);
std::string afundado(int tamanho);

// The final score the game printed after its first match, or "?".
std::string pontuacaoFinal(const std::string& saida);

// A session recorded in tests/sessoes: what was typed, what the game
// printed, and scores.txt before and after (empty optional: no file).
struct SessaoGravada {
    std::string nome;
    std::string entrada;
    std::string saida;
    std::optional<std::string> antes;
    std::optional<std::string> depois;
};
// Every recorded session; all were played on the seed SEMENTE_GRAVADA.
std::vector<SessaoGravada> sessoesGravadas();
constexpr std::uint32_t SEMENTE_GRAVADA = 777;
// Shown by the test runner in place of the session's bytes.
void PrintTo(const SessaoGravada& sessao, std::ostream* saida);

// Whether texto ends with fim.
inline bool terminaCom(const std::string& texto, const std::string& fim) {
    return texto.size() >= fim.size() && texto.compare(texto.size() - fim.size(), fim.size(), fim) == 0;
}

// How many times parte occurs in texto.
int contar(const std::string& texto, const std::string& parte);

using Celula = std::pair<int, int>;  // (linha, coluna)

// A board and the fleet on it.
struct Mesa {
    Tabuleiro tabuleiro;
    Navio frota[NUM_NAVIOS];
};

// The fleet a match started right after semearGerador(semente) will face.
Mesa frotaDaSemente(std::uint32_t semente);

std::vector<Celula> celulasDe(const Navio& navio);
// Every ship cell, ship after ship in fleet order.
std::vector<Celula> celulasDosNavios(const Mesa& mesa);
// The sea cells, row by row.
std::vector<Celula> celulasDeMar(const Tabuleiro& tabuleiro);
// The cells typed as shots, one "linha coluna" line each.
std::string comoTiros(const std::vector<Celula>& celulas);
// The input that wins the match of that seed in 20 shots.
std::string tirosVencedores(std::uint32_t semente);
// The input that loses the match of that seed with 50 shots into the sea.
std::string tirosFalhados(std::uint32_t semente);

// 50 different cells, the top five rows, one "linha coluna" line each: a
// whole match whatever the fleet, and a lost one but for a fleet that lies
// all in those rows.
std::string cinquentaTiros();

// The name game jogo saves its match partida under: "jogador<jogo>-<partida>-",
// filled up with 'z' to letras characters.
std::string nomeDaGravacao(int jogo, int partida, int letras = 0);
// A session of whole matches, each saved under nomeDaGravacao, then 0.
std::string sessaoDePartidas(int jogo, int partidas, int letras = 0);

// Starts jogos games at once in the folder, each playing and saving
// partidas matches (sessaoDePartidas), with the game or the command given;
// true once every one has ended with status 0.
bool jogarEmSimultaneo(const std::filesystem::path& pasta, int jogos,
                       const std::vector<std::string>& comando = {}, const Ambiente& ambiente = {},
                       int partidas = 1, int letras = 0);

// Checks a score file left by jogarEmSimultaneo: one whole line per save,
// none empty, every save there once.
void verificarGravacoesEmSimultaneo(const std::string& conteudo, int jogos, int partidas = 1,
                                    int letras = 0);

// A board as the game draws it, from ten rows of ten display characters.
std::string desenho(const std::string (&linhas)[10]);

}  // namespace apoio
