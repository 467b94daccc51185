// Running the real executable as a player would, in a child process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apoio.h"

namespace apoio {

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

// Runs the real executable (or the command) with its standard input a pipe,
// fed piece by piece. Each piece waits until the game has read all before
// it, so that every piece ends a read of the game's; antesDoPedaco, if
// given, is called then with the piece's index.
Execucao executarPorPipe(const std::filesystem::path& pasta, const std::vector<std::string>& pedacos,
                         int segundos = 60, const Ambiente& ambiente = {},
                         const std::function<void(std::size_t)>& antesDoPedaco = {},
                         const std::vector<std::string>& comando = {});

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
// Whether a child has ended, without reaping it.
bool acabou(int pid);
// Whether a note of the injector's (a marker, the note of locks found held)
// has had something written in it; and a wait for that, 30 s at most.
bool notado(const std::filesystem::path& nota);
bool esperarPorNota(const std::filesystem::path& nota);

// Runs the real executable with standard input and output pipes. The pieces
// are typed one after another; once the game has printed lidosAteFechar
// bytes, the reader of its output goes away, as "| head -c N" would.
Execucao executarComSaidaQueFecha(const std::filesystem::path& pasta, const std::vector<std::string>& pedacos,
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
// The fault injector, tests/apoio/preload/injetor.cpp, and the environment that
// preloads it with its variables, "NOME=valor" each for
// QUIMBERLOSTAN_INJETOR_NOME (its comments say each).
std::filesystem::path injetor();
Ambiente comInjetor(const Ambiente& variaveis);
// The same with other libraries preloaded in its place (another build's
// injector, with that build's clock before it: "clock injector").
Ambiente comInjetor(const Ambiente& variaveis, const std::string& bibliotecas);

// One use of a call, as the injector's record (QUIMBERLOSTAN_INJETOR_REGISTO)
// lists it; and the uses a record lists, in order, its other lines left out.
struct Chamada {
    std::string nome;
    int uso;
};
std::vector<Chamada> chamadasRegistadas(const std::filesystem::path& registo);

// The environment under which the game's clock says semente seconds, and so
// its first match faces the fleet of frotaDaSemente(semente).
Ambiente comHoraFixa(std::uint32_t semente);

// Path of the game's executable under test.
std::filesystem::path executavel();
// The desktop menu's launcher, made for this build: it starts executavel().
std::filesystem::path lancadorDoMenu();

// A copy of the game in the folder, with the clock library the tests
// preload beside it, both for anyone to run; the copy's path.
std::filesystem::path copiarJogo(const std::filesystem::path& pasta);

// Starts jogos games at once in the folder, each playing and saving
// partidas matches (sessaoDePartidas), with the game or the command given;
// true once every one has ended with status 0.
// Into recusadas, if given, go the saves the games said they could not make
// (a lock held past its bound, as by a slow disk's sync under another).
bool jogarEmSimultaneo(const std::filesystem::path& pasta, int jogos,
                       const std::vector<std::string>& comando = {}, const Ambiente& ambiente = {},
                       int partidas = 1, int letras = 0, int* recusadas = nullptr);

// Checks a score file left by jogarEmSimultaneo: one whole line per save,
// none empty, every save there once.
void verificarGravacoesEmSimultaneo(const std::string& conteudo, int jogos, int partidas = 1,
                                    int letras = 0, int recusadas = 0);

// Writes bytes at an offset of the file, leaving a hole before them.
void escreverEm(const std::filesystem::path& ficheiro, long long posicao, const std::string& bytes);

// A test that plays in a fresh folder of its own, where scores.txt is.
class NumaPastaNova : public testing::Test {
protected:
    PastaTemporaria pasta;
    std::filesystem::path scores() const { return pasta.caminho() / "scores.txt"; }
    // Plays within ten seconds: a hang fails the test instead of stalling it.
    Execucao jogar(const std::string& entrada);
};

// The same for the tests of the whole executable, in several folders, which
// give a game a minute and expect it to end well.
class Executavel : public testing::Test {
protected:
    PastaTemporaria pasta;
    std::filesystem::path scores() const { return pasta.caminho() / "scores.txt"; }
    Execucao jogar(const std::string& entrada);
};

}  // namespace apoio
