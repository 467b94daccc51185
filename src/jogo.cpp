#include "jogo.h"

#include <array>
#include <cstring>
#include <random>

#include "consola.h"

namespace {

// The process's one generator: seeded once at start-up, drawn by every match.
std::mt19937 gerador;

int sortear(int limite) { return static_cast<int>(gerador() % static_cast<unsigned>(limite)); }

bool dentro(int valor) { return valor >= 0 && valor < TAM_TABULEIRO; }

// The i-th cell of a ship starting at (linha, coluna).
int linhaDaCelula(int linha, int orientacao, int i) { return orientacao == 1 ? linha : linha + i; }
int colunaDaCelula(int coluna, int orientacao, int i) { return orientacao == 1 ? coluna + i : coluna; }

// Calls marcar(l, c) for each cell of the ship that lies on the board: a
// placed ship's are all there, and the check keeps every write in bounds.
template <typename Marcar>
void paraCadaCelula(const Navio& navio, Marcar marcar) {
    for (int i = 0; i < navio.tamanho; ++i) {
        const int l = linhaDaCelula(navio.linha, navio.orientacao, i);
        const int c = colunaDaCelula(navio.coluna, navio.orientacao, i);
        if (dentro(l) && dentro(c)) marcar(l, c);
    }
}

// Writes the ship's cells on the board.
void marcarNavio(Tabuleiro& tabuleiro, const Navio& navio) {
    paraCadaCelula(navio, [&](int l, int c) { tabuleiro.celula[l][c] = NAVIO; });
}

// Which ship of the fleet covers each cell, by its index; -1 for none. A
// hit finds its ship here in one step.
struct NaviosDasCelulas {
    signed char navio[TAM_TABULEIRO][TAM_TABULEIRO];
};

void registarNavios(const Navio frota[NUM_NAVIOS], NaviosDasCelulas& celulas) {
    for (auto& linha : celulas.navio)
        for (signed char& navio : linha) navio = -1;
    for (int n = 0; n < NUM_NAVIOS; ++n)
        paraCadaCelula(frota[n], [&](int l, int c) { celulas.navio[l][c] = static_cast<signed char>(n); });
}

// Asks until the player types coordinates that may be fired at; false when
// the input ends first.
bool pedirJogada(Entrada& entrada, Saida& saida, const Tabuleiro& tabuleiro, int& linha,
                 int& coluna) {
    for (;;) {
        escreverTexto(saida, "Coordenadas (Linha Coluna): ");
        Leitura lida = lerNumero(entrada, linha);
        if (lida == Leitura::Ok) lida = lerNumero(entrada, coluna);
        if (lida == Leitura::Fim) return false;
        if (lida == Leitura::Falhou) {
            descartarPalavra(entrada);
            continue;
        }
        if (validarJogada(linha, coluna, tabuleiro, saida) == 1) return true;
    }
}

// Marks the shot on the board and tells the player; returns 1 if it sank a ship.
int resolverTiro(Tabuleiro& tabuleiro, Navio frota[NUM_NAVIOS], const NaviosDasCelulas& celulas, int linha,
                 int coluna, Saida& saida) {
    char& celula = tabuleiro.celula[linha][coluna];
    if (celula != NAVIO) {
        escreverTexto(saida, "\n--> AGUA!\n");
        celula = AGUA;
        return 0;
    }
    escreverTexto(saida, "\n--> ACERTOU!\n");
    celula = ACERTO;
    Navio& navio = frota[celulas.navio[linha][coluna]];
    if (++navio.acertos != navio.tamanho) return 0;
    escreverTexto(saida, "*** NAVIO AFUNDADO! (Tamanho ");
    escreverNumero(saida, navio.tamanho);
    escreverTexto(saida, ") ***\n");
    return 1;
}

// The status line's numbers, shots and ships sunk, run from 0 to MAX_TIROS:
// one digit or two, put down where they go.
static_assert(MAX_TIROS < 100 && NUM_NAVIOS <= MAX_TIROS, "the status line's numbers have two digits at most");
char* porAlgarismos(char* fim, int valor) {
    if (valor >= 10) *fim++ = static_cast<char>('0' + valor / 10);
    *fim++ = static_cast<char>('0' + valor % 10);
    return fim;
}

// Copies a literal, terminator excluded; returns the end of the copy.
template <std::size_t N>
char* copiar(char* fim, const char (&texto)[N]) {
    std::memcpy(fim, texto, N - 1);
    return fim + N - 1;
}

// Where a text of at most tamanho bytes is composed: where it goes, in the
// writer's buffer, when it fits there; when not, aside, to be handed over
// as any text. Either way the writer sends the same bytes at the same points.
char* ondeCompor(Saida& saida, long tamanho, char* aparte) {
    return TAM_BUFFER_SAIDA - saida.usados >= tamanho ? saida.buffer + saida.usados : aparte;
}

// Hands over the tamanho bytes composed at texto, where ondeCompor said.
void entregar(Saida& saida, const char* texto, long tamanho, const char* aparte) {
    if (texto == aparte)
        escreverBytes(saida, aparte, tamanho);
    else
        saida.usados += tamanho;
}

// "\nTiros: %d/%d | Afundados: %d/%d\n".
void mostrarEstado(Saida& saida, int tiros, int afundados) {
    char aparte[sizeof "\nTiros: 99/99 | Afundados: 99/99\n" - 1];  // the longest
    char* const texto = ondeCompor(saida, sizeof aparte, aparte);
    char* fim = copiar(texto, "\nTiros: ");
    fim = porAlgarismos(fim, tiros);
    *fim++ = '/';
    fim = porAlgarismos(fim, MAX_TIROS);
    fim = copiar(fim, " | Afundados: ");
    fim = porAlgarismos(fim, afundados);
    *fim++ = '/';
    fim = porAlgarismos(fim, NUM_NAVIOS);
    *fim++ = '\n';
    entregar(saida, texto, fim - texto, aparte);
}

// The board as drawn: a header, "\n   0 1 ... 9 \n", then each row: its
// label, two spaces, and each cell's character and a space.
constexpr long ROTULO = 3;
constexpr long CABECALHO = 1 + ROTULO + 2 * TAM_TABULEIRO + 1;
constexpr long LARGURA_DA_LINHA = ROTULO + 2 * TAM_TABULEIRO + 1;
static_assert(TAM_TABULEIRO <= 10, "each label is one digit");

// The header, then the template of a row, its label and cells to be filled in.
constexpr std::array<char, CABECALHO + LARGURA_DA_LINHA> MODELO = [] {
    std::array<char, CABECALHO + LARGURA_DA_LINHA> modelo{};
    char* fim = modelo.data();
    *fim++ = '\n';
    for (int i = 0; i < ROTULO; ++i) *fim++ = ' ';
    for (int c = 0; c < TAM_TABULEIRO; ++c) {
        *fim++ = static_cast<char>('0' + c);
        *fim++ = ' ';
    }
    *fim++ = '\n';
    for (int i = 0; i < ROTULO; ++i) *fim++ = ' ';
    for (int c = 0; c < TAM_TABULEIRO; ++c) {
        *fim++ = MAR;
        *fim++ = ' ';
    }
    *fim++ = '\n';
    return modelo;
}();

// The cells are drawn all at once, in one loop over the whole board and a
// little sea after it, as many cells as fill windows of 16: the width of
// the vector registers of most machines (SSE2, NEON), which the compilers
// make of that loop; plain code where there are none. What lies past the
// board is drawn too, and never copied out.
constexpr int JANELA = 16;
constexpr int CELULAS = (TAM_TABULEIRO * TAM_TABULEIRO + JANELA - 1) / JANELA * JANELA;

}  // namespace

void semearGerador(std::uint32_t semente) { gerador.seed(semente); }

void inicializarTabuleiro(Tabuleiro& tabuleiro) {
    for (auto& linha : tabuleiro.celula)
        for (char& celula : linha) celula = MAR;
}

int verificarPosicao(const Tabuleiro& tabuleiro, int linha, int coluna, int tamanho,
                     int orientacao) {
    if (tamanho < 1 || !dentro(linha) || !dentro(coluna)) return 0;
    const int fim = (orientacao == 1 ? coluna : linha) + tamanho;
    if (fim > TAM_TABULEIRO) return 0;
    for (int i = 0; i < tamanho; ++i) {
        const int l = linhaDaCelula(linha, orientacao, i);
        const int c = colunaDaCelula(coluna, orientacao, i);
        if (tabuleiro.celula[l][c] != MAR) return 0;
    }
    return 1;
}

void colocarFrotaAleatoria(Tabuleiro& tabuleiro, Navio frota[NUM_NAVIOS]) {
    for (int i = 0; i < NUM_NAVIOS; ++i) {
        const int tamanho = tamanhosFrota[i];
        int linha = 0, coluna = 0, orientacao = 0;
        // Longest ships go first on an empty board, so every ship finds room.
        do {
            linha = sortear(TAM_TABULEIRO);
            coluna = sortear(TAM_TABULEIRO);
            orientacao = sortear(2);
        } while (verificarPosicao(tabuleiro, linha, coluna, tamanho, orientacao) != 1);

        frota[i] = Navio{tamanho, 0, linha, coluna, orientacao};
        marcarNavio(tabuleiro, frota[i]);
    }
}

void mostrarTabuleiro(const Tabuleiro& tabuleiro, int revelar, Saida& saida) {
    // The board is composed where it goes, in the writer's buffer, when it
    // fits there; when not, aside, and handed over in one piece as any text.
    char aparte[CABECALHO + TAM_TABULEIRO * LARGURA_DA_LINHA];
    char* const texto = ondeCompor(saida, sizeof aparte, aparte);

    // Each cell's character and a space, row after row.
    char celulas[CELULAS];
    std::memcpy(celulas, tabuleiro.celula, sizeof tabuleiro.celula);
    std::memset(celulas + sizeof tabuleiro.celula, MAR, CELULAS - sizeof tabuleiro.celula);
    const char navio = revelar == 1 ? NAVIO : MAR;
    char desenho[2 * CELULAS];
    for (int i = 0; i < CELULAS; ++i) {
        desenho[2 * i] = celulas[i] == NAVIO ? navio : celulas[i];
        desenho[2 * i + 1] = ' ';
    }

    std::memcpy(texto, MODELO.data(), CABECALHO);
    for (int l = 0; l < TAM_TABULEIRO; ++l) {
        char* const linha = texto + CABECALHO + l * LARGURA_DA_LINHA;
        std::memcpy(linha, MODELO.data() + CABECALHO, LARGURA_DA_LINHA);
        linha[0] = static_cast<char>('0' + l);
        std::memcpy(linha + ROTULO, desenho + 2 * TAM_TABULEIRO * l, 2 * TAM_TABULEIRO);
    }
    entregar(saida, texto, sizeof aparte, aparte);
}

int validarJogada(int linha, int coluna, const Tabuleiro& tabuleiro, Saida& saida) {
    if (!dentro(linha) || !dentro(coluna)) {
        escreverTexto(saida, "Erro: Coordenadas fora do tabuleiro!\n");
        return 0;
    }
    const char celula = tabuleiro.celula[linha][coluna];
    if (celula == AGUA || celula == ACERTO) {
        escreverTexto(saida, "Erro: Ja disparou aqui!\n");
        return 0;
    }
    return 1;
}

int jogarPartida(Entrada& entrada, Saida& saida) {
    Tabuleiro tabuleiro;
    Navio frota[NUM_NAVIOS];
    int tiros = 0;
    int afundados = 0;
    inicializarTabuleiro(tabuleiro);
    colocarFrotaAleatoria(tabuleiro, frota);
    NaviosDasCelulas celulas;
    registarNavios(frota, celulas);

    escreverTexto(saida,
                  "\n--- QUIMBERLOSTAN ---\n"
                  "Afunde os navios escondidos do computador!\n");
    for (;;) {
        mostrarTabuleiro(tabuleiro, 0, saida);
        mostrarEstado(saida, tiros, afundados);

        int linha = 0, coluna = 0;
        if (!pedirJogada(entrada, saida, tabuleiro, linha, coluna)) return PARTIDA_INTERROMPIDA;
        ++tiros;
        afundados += resolverTiro(tabuleiro, frota, celulas, linha, coluna, saida);

        // A win is checked first, so sinking the last ship with the last shot wins.
        if (afundados == NUM_NAVIOS) {
            escreverTexto(saida, "\nPARABENS! Venceu.\n");
            break;
        }
        if (tiros >= MAX_TIROS) {
            escreverTexto(saida, "\nGAME OVER! Sem tiros.\n");
            mostrarTabuleiro(tabuleiro, 1, saida);
            break;
        }
    }
    return afundados * 100 + (MAX_TIROS - tiros) * 10;
}
