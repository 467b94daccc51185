#include "scores.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "consola.h"

namespace {

constexpr const char* FICHEIRO = "scores.txt";

// True when the file has content whose last byte is not a line break, as
// after a crash of some other writer: a new line must not be glued to it.
bool terminaSemQuebra() {
    std::FILE* ficheiro = std::fopen(FICHEIRO, "rb");
    if (ficheiro == nullptr) return false;
    bool semQuebra = false;
    if (std::fseek(ficheiro, -1, SEEK_END) == 0) {
        const int ultimo = std::fgetc(ficheiro);
        semQuebra = (ultimo != EOF && ultimo != '\n');
    }
    std::fclose(ficheiro);
    return semQuebra;
}

// Formats the record as one line ready to append; returns its length.
int comporLinha(const Jogador& jogador, bool quebraAntes, char* linha, std::size_t capacidade) {
    // The name is bounded by its field even if its terminator were missing.
    const int tamanhoNome = static_cast<int>(strnlen(jogador.nome, TAM_NOME - 1));
    return std::snprintf(linha, capacidade, "%s%.*s %d\n", quebraAntes ? "\n" : "", tamanhoNome,
                         jogador.nome, static_cast<int>(jogador.pontos));
}

}  // namespace

void gravarPontuacao(Jogador jogador, std::ostream& saida) {
    char linha[1 + TAM_NOME + 16];
    const int tamanho = comporLinha(jogador, terminaSemQuebra(), linha, sizeof linha);

    // Opened for appending, the line goes out in a single write from a buffer
    // that holds it whole, so saves from games running side by side never mix.
    std::FILE* ficheiro = std::fopen(FICHEIRO, "a");
    if (ficheiro == nullptr) {
        saida << "Erro: Nao foi possivel aceder ao ficheiro.\n";
        return;
    }
    char memoria[256];
    std::setvbuf(ficheiro, memoria, _IOFBF, sizeof memoria);
    const bool escrito = std::fwrite(linha, 1, static_cast<std::size_t>(tamanho), ficheiro) ==
                         static_cast<std::size_t>(tamanho);
    // Closing flushes the line: a full disk is only seen here.
    const bool fechado = std::fclose(ficheiro) == 0;
    if (escrito && fechado)
        saida << "Pontuacao gravada com sucesso.\n";
    else
        saida << "Erro: Nao foi possivel aceder ao ficheiro.\n";
}

void mostrarTopScores(std::ostream& saida) {
    std::ifstream ficheiro(FICHEIRO);
    saida << "\n--- TABELA DE PONTUACOES ---\n";
    if (!ficheiro) {
        saida << "Ainda nao existem pontuacoes.\n";
        return;
    }
    saida << "Pos | Nome | Pontos\n"
          << "-----------------------\n";

    // Entries are a word and a number separated by any white space; the
    // listing stops at the first that cannot be read whole. A longer name is
    // cut to the buffer and the listing goes on.
    char nome[TAM_NOME];
    int pontos = 0;
    for (int posicao = 1; lerPalavra(ficheiro, nome, sizeof nome) == Leitura::Ok &&
                          lerNumero(ficheiro, pontos) == Leitura::Ok;
         ++posicao)
        saida << '#' << posicao << "  | " << nome << " | " << pontos << '\n';
}
