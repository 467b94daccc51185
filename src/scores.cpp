#include "scores.h"

#include <charconv>
#include <cstring>

#include "sistema.h"

namespace {

// Copies texto to destino, terminator excluded; returns the end of the copy.
char* copiar(char* destino, const char* texto) {
    const std::size_t tamanho = std::strlen(texto);
    std::memcpy(destino, texto, tamanho);
    return destino + tamanho;
}

constexpr const char* FICHEIRO = "scores.txt";
constexpr const char* ERRO = "Erro: Nao foi possivel aceder ao ficheiro.\n";

// Formats the record as the line to append; returns its length. A file whose
// last byte is not a line break (some other writer stopped short) gets one
// first, so the new line is not glued to the old one.
long comporLinha(const Jogador& jogador, bool quebraAntes, char* linha) {
    char* fim = linha;
    if (quebraAntes) fim = copiar(fim, QUEBRA_DE_LINHA);
    // The name is bounded by its field even if its terminator were missing.
    const std::size_t tamanhoNome = strnlen(jogador.nome, TAM_NOME - 1);
    std::memcpy(fim, jogador.nome, tamanhoNome);
    fim += tamanhoNome;
    *fim++ = ' ';
    fim = std::to_chars(fim, fim + 12, static_cast<int>(jogador.pontos)).ptr;
    fim = copiar(fim, QUEBRA_DE_LINHA);
    return fim - linha;
}

// Copies a name as the table shows it. The name may come from anyone who
// can write scores.txt, so no byte a terminal would obey reaches the screen:
// each C0 control, DEL and UTF-8-encoded C1 control (C2 80 to C2 9F) becomes
// one '?'. Every other byte, valid UTF-8 or a code page's, stays as it is.
char* copiarVisivel(char* destino, const char* nome) {
    for (const char* c = nome; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        const auto seguinte = static_cast<unsigned char>(c[1]);
        if (byte < 0x20 || byte == 0x7F) {
            *destino++ = '?';
        } else if (byte == 0xC2 && seguinte >= 0x80 && seguinte <= 0x9F) {
            *destino++ = '?';
            ++c;
        } else {
            *destino++ = *c;
        }
    }
    return destino;
}

// One row: "#%d  | %s | %d\n", composed whole and written at once.
void mostrarLinha(Saida& saida, int posicao, const char* nome, int pontos) {
    char linha[TAM_NOME + 48];
    char* fim = linha;
    *fim++ = '#';
    fim = std::to_chars(fim, fim + 12, posicao).ptr;
    fim = copiar(fim, "  | ");
    fim = copiarVisivel(fim, nome);
    fim = copiar(fim, " | ");
    fim = std::to_chars(fim, fim + 12, pontos).ptr;
    *fim++ = '\n';
    escreverBytes(saida, linha, fim - linha);
}

}  // namespace

void gravarPontuacao(Jogador jogador, Saida& saida) {
    Anexo anexo = abrirParaAcrescentar(FICHEIRO);
    if (anexo.descritor < 0) {
        escreverTexto(saida, ERRO);
        return;
    }
    const int ultimo = ultimoByte(anexo);
    char linha[2 * sizeof QUEBRA_DE_LINHA + TAM_NOME + 16];
    const long tamanho = comporLinha(jogador, ultimo != -1 && ultimo != '\n', linha);
    const bool escrito = acrescentar(anexo, linha, tamanho);
    const bool fechado = fecharAnexo(anexo);
    escreverTexto(saida, escrito && fechado ? "Pontuacao gravada com sucesso.\n" : ERRO);
}

void mostrarTopScores(Saida& saida) {
    const int descritor = abrirParaLer(FICHEIRO);
    escreverTexto(saida, "\n--- TABELA DE PONTUACOES ---\n");
    if (descritor < 0) {
        escreverTexto(saida, "Ainda nao existem pontuacoes.\n");
        return;
    }
    escreverTexto(saida,
                  "Pos | Nome | Pontos\n"
                  "-----------------------\n");

    // Entries are a word and a number separated by any white space; the
    // listing stops at the first that cannot be read whole. A longer name is
    // cut to the buffer and the listing goes on.
    Entrada ficheiro;
    abrirEntradaDescritor(ficheiro, descritor, nullptr);
    char nome[TAM_NOME];
    int pontos = 0;
    for (int posicao = 1; lerPalavra(ficheiro, nome, sizeof nome) == Leitura::Ok &&
                          lerNumero(ficheiro, pontos) == Leitura::Ok;
         ++posicao)
        mostrarLinha(saida, posicao, nome, pontos);
    fecharDescritor(descritor);
}
