// Helpers shared by the test files: temporary folders, files, the game's
// texts, recorded sessions and shots. Nothing of the game's own headers, so
// that a change there rebuilds only the tests that use them: the console
// over memory is in memoria.h, fleets in frota.h, running the executable in
// executar.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dialogo.h"

namespace apoio {

// Permissions that let anyone read and enter, and only the owner write.
constexpr std::filesystem::perms PARA_TODOS_LEREM =
    std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
    std::filesystem::perms::others_read | std::filesystem::perms::others_exec;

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
// quantos bytes of every value, the same for the same semente.
std::string bytesAoAcaso(std::size_t quantos, std::uint32_t semente);

// The fixed texts of the dialogue, from tests/apoio/dialogo.cmake: the menu as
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

// One row of the score table, "#%d  | %s | %d\n", and its start up to the
// score; and the rows the game lists for a score file: words separated by
// white space or NUL bytes, a name (printable ASCII here) and a number for
// each entry, up to the first entry that is not one.
std::string linhaDaTabela(int posicao, const std::string& nome, const std::string& pontos);
std::string inicioDaLinha(int posicao, const std::string& nome);
std::string linhasDaTabela(std::string conteudo);
// The rows for the entries given ("name score" each), numbered from 1.
std::string linhasDaTabela(const std::vector<std::string>& entradas);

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
constexpr std::uint32_t SEMENTE_GRAVADA = QUIMBERLOSTAN_SEMENTE_DAS_SESSOES;  // tests/semente_das_sessoes
// Shown by the test runner in place of the session's bytes.
void PrintTo(const SessaoGravada& sessao, std::ostream* saida);

// Whether texto ends with fim.
inline bool terminaCom(const std::string& texto, const std::string& fim) {
    return texto.size() >= fim.size() && texto.compare(texto.size() - fim.size(), fim.size(), fim) == 0;
}

// How many times parte occurs in texto.
int contar(const std::string& texto, const std::string& parte);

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

// A board as the game draws it, from ten rows of ten display characters.
std::string desenho(const std::string (&linhas)[10]);

}  // namespace apoio
