#include "jogo.h"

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

// Writes the ship's cells on the board; verificarPosicao has already
// found them all on the board, the check only keeps every write in bounds.
void marcarNavio(Tabuleiro& tabuleiro, const Navio& navio) {
    for (int i = 0; i < navio.tamanho; ++i) {
        const int l = linhaDaCelula(navio.linha, navio.orientacao, i);
        const int c = colunaDaCelula(navio.coluna, navio.orientacao, i);
        if (dentro(l) && dentro(c)) tabuleiro.celula[l][c] = NAVIO;
    }
}

bool contem(const Navio& navio, int linha, int coluna) {
    if (navio.orientacao == 1)
        return navio.linha == linha && navio.coluna <= coluna && coluna < navio.coluna + navio.tamanho;
    return navio.coluna == coluna && navio.linha <= linha && linha < navio.linha + navio.tamanho;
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
int resolverTiro(Tabuleiro& tabuleiro, Navio frota[NUM_NAVIOS], int linha, int coluna,
                 Saida& saida) {
    char& celula = tabuleiro.celula[linha][coluna];
    if (celula != NAVIO) {
        escreverTexto(saida, "\n--> AGUA!\n");
        celula = AGUA;
        return 0;
    }
    escreverTexto(saida, "\n--> ACERTOU!\n");
    celula = ACERTO;
    int afundou = 0;
    for (int i = 0; i < NUM_NAVIOS; ++i) {
        Navio& navio = frota[i];
        if (!contem(navio, linha, coluna)) continue;
        ++navio.acertos;
        if (navio.acertos == navio.tamanho) {
            escreverTexto(saida, "*** NAVIO AFUNDADO! (Tamanho ");
            escreverNumero(saida, navio.tamanho);
            escreverTexto(saida, ") ***\n");
            afundou = 1;
        }
    }
    return afundou;
}

// Writes a number of at most two digits, for the status line's counts.
char* doisAlgarismos(char* destino, int valor) {
    if (valor >= 10) *destino++ = static_cast<char>('0' + valor / 10);
    *destino++ = static_cast<char>('0' + valor % 10);
    return destino;
}

// "\nTiros: %d/%d | Afundados: %d/%d\n", composed in one piece.
void mostrarEstado(Saida& saida, int tiros, int afundados) {
    static_assert(MAX_TIROS < 100 && NUM_NAVIOS < 100, "two digits at most");
    char linha[64];
    char* fim = linha;
    constexpr char TIROS[] = "\nTiros: ", AFUNDADOS[] = " | Afundados: ";
    for (char c : TIROS) *fim++ = c;
    fim = doisAlgarismos(fim - 1, tiros);
    *fim++ = '/';
    fim = doisAlgarismos(fim, MAX_TIROS);
    for (char c : AFUNDADOS) *fim++ = c;
    fim = doisAlgarismos(fim - 1, afundados);
    *fim++ = '/';
    fim = doisAlgarismos(fim, NUM_NAVIOS);
    *fim++ = '\n';
    escreverBytes(saida, linha, fim - linha);
}

// The board as mostrarTabuleiro draws it: its header, then a row a line.
constexpr int TAM_DESENHO = 4 + 2 * TAM_TABULEIRO + 1 + TAM_TABULEIRO * (3 + 2 * TAM_TABULEIRO + 1);

// Where the display character of a cell stands in the drawing.
constexpr int posicaoNoDesenho(int linha, int coluna) {
    return 4 + 2 * TAM_TABULEIRO + 1 + linha * (3 + 2 * TAM_TABULEIRO + 1) + 3 + 2 * coluna;
}

char mostrada(char celula, int revelar) { return celula == NAVIO && revelar != 1 ? MAR : celula; }

void desenhar(const Tabuleiro& tabuleiro, int revelar, char (&texto)[TAM_DESENHO]) {
    int n = 0;
    texto[n++] = '\n';
    for (int i = 0; i < 3; ++i) texto[n++] = ' ';
    for (int c = 0; c < TAM_TABULEIRO; ++c) {
        texto[n++] = static_cast<char>('0' + c);
        texto[n++] = ' ';
    }
    texto[n++] = '\n';
    for (int l = 0; l < TAM_TABULEIRO; ++l) {
        texto[n++] = static_cast<char>('0' + l);
        texto[n++] = ' ';
        texto[n++] = ' ';
        for (int c = 0; c < TAM_TABULEIRO; ++c) {
            texto[n++] = mostrada(tabuleiro.celula[l][c], revelar);
            texto[n++] = ' ';
        }
        texto[n++] = '\n';
    }
}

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
    // The whole board is composed first and handed over in one piece.
    char texto[TAM_DESENHO];
    desenhar(tabuleiro, revelar, texto);
    escreverBytes(saida, texto, TAM_DESENHO);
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

    escreverTexto(saida,
                  "\n--- QUIMBERLOSTAN ---\n"
                  "Afunde os navios escondidos do computador!\n");
    // The hidden board is drawn once; each shot then changes the one byte
    // of its cell, rather than the whole board being drawn again.
    char escondido[TAM_DESENHO];
    desenhar(tabuleiro, 0, escondido);
    for (;;) {
        escreverBytes(saida, escondido, TAM_DESENHO);
        mostrarEstado(saida, tiros, afundados);

        int linha = 0, coluna = 0;
        if (!pedirJogada(entrada, saida, tabuleiro, linha, coluna)) return PARTIDA_INTERROMPIDA;
        ++tiros;
        afundados += resolverTiro(tabuleiro, frota, linha, coluna, saida);
        escondido[posicaoNoDesenho(linha, coluna)] = mostrada(tabuleiro.celula[linha][coluna], 0);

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
