#include "scores.h"

#include <charconv>
#include <cstring>

#include "sistema.h"
#include "utf8.h"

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
    // The name ends at its first NUL byte, and is bounded by its field even
    // if it had none. One that ends before it begins (a word typed with a
    // NUL first) is a '?': an empty name would make the score a name.
    const std::size_t tamanhoNome = strnlen(jogador.nome, TAM_NOME - 1);
    if (tamanhoNome == 0) *fim++ = '?';
    std::memcpy(fim, jogador.nome, tamanhoNome);
    fim += tamanhoNome;
    *fim++ = ' ';
    fim = std::to_chars(fim, fim + 12, static_cast<int>(jogador.pontos)).ptr;
    fim = copiar(fim, QUEBRA_DE_LINHA);
    return fim - linha;
}

// The isolates that keep a right-to-left name from reordering the row:
// U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE.
constexpr char ISOLAR[] = "\xE2\x81\xA8";
constexpr char FIM_DO_ISOLAMENTO[] = "\xE2\x81\xA9";

bool ehJuntor(char32_t codigo) { return codigo == 0x200C || codigo == 0x200D; }  // ZWNJ, ZWJ

// Copies a name as the table shows it. The name may come from anyone who
// can write scores.txt, so nothing that could fool the eye or the terminal
// reaches the screen: each control, format character, separator, character
// that looks like nothing, and byte that is not part of a well-formed UTF-8
// character becomes one '?'. Letters of every script stay exactly as they
// are, and so do the joiners between two of them that emoji and Persian
// need. A name with a right-to-left letter is isolated, so it cannot carry
// the score along with it. utf8 says whether the console shows UTF-8
// (consolaEmUtf8); where it does not, caractereDaConsola says what each
// byte beyond ASCII shows as, if anything.
char* copiarVisivel(char* destino, const char* nome, bool utf8) {
    const auto* c = reinterpret_cast<const unsigned char*>(nome);
    char* const inicio = destino;
    bool isolar = false;
    bool depoisDeLetra = false;  // the last thing shown is a visible character beyond ASCII
    for (std::size_t resta = std::strlen(nome); resta > 0;) {
        if (*c >= 0x20 && *c < 0x7F) {  // printable ASCII, most of any name
            *destino++ = static_cast<char>(*c++);
            --resta;
            depoisDeLetra = false;
            continue;
        }
        char32_t codigo = 0;
        int comprimento = 1;
        if (*c < 0x80 || utf8)
            comprimento = decodificar(c, resta, codigo);
        else
            codigo = caractereDaConsola(*c);  // a code page's byte: one character, or 0 for none
        bool mostrar = comprimento != 0 && !disfarcado(codigo);
        const bool juntor = comprimento != 0 && ehJuntor(codigo);
        if (juntor && utf8 && depoisDeLetra) {
            char32_t seguinte = 0;
            const std::size_t depois = static_cast<std::size_t>(comprimento);
            mostrar = decodificar(c + depois, resta - depois, seguinte) != 0 && seguinte >= 0x80 &&
                      !disfarcado(seguinte);
        }
        if (comprimento == 0) comprimento = 1;
        if (mostrar) {
            std::memcpy(destino, c, static_cast<std::size_t>(comprimento));
            destino += comprimento;
            isolar = isolar || (utf8 && daDireitaParaAEsquerda(codigo));
        } else {
            *destino++ = '?';
        }
        depoisDeLetra = mostrar && !juntor;
        c += comprimento;
        resta -= static_cast<std::size_t>(comprimento);
    }
    if (!isolar) return destino;
    std::memmove(inicio + 3, inicio, static_cast<std::size_t>(destino - inicio));
    std::memcpy(inicio, ISOLAR, 3);
    std::memcpy(destino + 3, FIM_DO_ISOLAMENTO, 3);
    return destino + 6;
}

// A row's number, kept as its decimal digits and counted up in place.
struct Posicao {
    char algarismos[24];
    int tamanho;
};

void comecar(Posicao& posicao, std::int64_t primeira) {
    posicao.tamanho = static_cast<int>(
        std::to_chars(posicao.algarismos, posicao.algarismos + sizeof posicao.algarismos, primeira).ptr -
        posicao.algarismos);
}

void avancar(Posicao& posicao) {
    if (posicao.algarismos[0] != '-') {
        for (int i = posicao.tamanho - 1; i >= 0; --i) {
            if (posicao.algarismos[i] != '9') {
                ++posicao.algarismos[i];
                return;
            }
            posicao.algarismos[i] = '0';
        }
        posicao.algarismos[0] = '1';  // nines all through: one digit more
        posicao.algarismos[posicao.tamanho++] = '0';
        return;
    }
    long long valor = 0;  // a negative start, which only a test gives
    std::from_chars(posicao.algarismos, posicao.algarismos + posicao.tamanho, valor);
    comecar(posicao, valor + 1);
}

// The longest row: "#", the number, "  | ", a name shown at most 6 bytes
// longer than it is (its isolates), " | ", the score, the line break.
constexpr long MAIOR_LINHA = 1 + 24 + 4 + (TAM_NOME - 1) + 6 + 3 + 11 + 1;

// The start of a row, "#%d  | ", in the output buffer, with room for the
// rest of the longest row; where the name goes.
char* comecarLinha(Saida& saida, const Posicao& posicao) {
    if (TAM_BUFFER_SAIDA - saida.usados < MAIOR_LINHA) enviar(saida);
    char* fim = saida.buffer + saida.usados;
    *fim++ = '#';
    std::memcpy(fim, posicao.algarismos, static_cast<std::size_t>(posicao.tamanho));
    fim += posicao.tamanho;
    std::memcpy(fim, "  | ", 4);
    return fim + 4;
}

// The end of the row, " | %d\n", after its name.
void acabarLinha(Saida& saida, char* fim, int pontos) {
    std::memcpy(fim, " | ", 3);
    fim = std::to_chars(fim + 3, fim + 3 + 12, pontos).ptr;
    *fim++ = '\n';
    saida.usados = fim - saida.buffer;
}

// One row: "#%d  | %s | %d\n", composed straight into the output buffer.
void mostrarLinha(Saida& saida, const Posicao& posicao, const char* nome, int pontos, bool utf8) {
    acabarLinha(saida, copiarVisivel(comecarLinha(saida, posicao), nome, utf8), pontos);
}

// The same for an entry read in the buffer: its name is printable ASCII,
// shown as it is, and its number's digits are the score's own unless they
// start with a zero.
void mostrarLinha(Saida& saida, const Posicao& posicao, const EntradaNoBuffer& lida) {
    char* fim = comecarLinha(saida, posicao);
    std::memcpy(fim, lida.palavra, static_cast<std::size_t>(lida.tamanhoPalavra));
    fim += lida.tamanhoPalavra;
    if (lida.algarismos[0] == '0' && lida.tamanhoAlgarismos > 1) {
        acabarLinha(saida, fim, lida.valor);
        return;
    }
    std::memcpy(fim, " | ", 3);
    std::memcpy(fim + 3, lida.algarismos, static_cast<std::size_t>(lida.tamanhoAlgarismos));
    fim += 3 + lida.tamanhoAlgarismos;
    *fim++ = '\n';
    saida.usados = fim - saida.buffer;
}

// The file's reader: 16 KiB, kept off the stack like standard input's.
Entrada ficheiro;
FicheiroDeTexto texto;

// The file a save appends to, with the path it was found by: 4 KiB, off the
// stack too.
AbertoParaAcrescentar aberto;

}  // namespace

void gravarPontuacao(Jogador jogador, Saida& saida) {
    abrirParaAcrescentar(FICHEIRO, aberto);
    bool gravado = false;
    // Another game has held the lock all this time: it may be about to cut
    // back a torn line of its own, and would take this one with it.
    if (aberto.descritor >= 0 && aberto.trinco != Trinco::Ocupado) {
        // When unsure, separate: an empty line lists as nothing, but a line
        // glued to a torn one changes a record.
        const FimDoFicheiro fim = comoTermina(aberto);
        const bool quebraAntes = fim == FimDoFicheiro::Outro || fim == FimDoFicheiro::Desconhecido;
        char linha[2 * sizeof QUEBRA_DE_LINHA + TAM_NOME + 16];
        const long tamanho = comporLinha(jogador, quebraAntes, linha);
        gravado = acrescentar(aberto, linha, tamanho);
    }
    if (aberto.descritor >= 0) fecharAnexo(aberto, gravado);
    escreverTexto(saida, gravado ? "Pontuacao gravada com sucesso.\n" : ERRO);
}

void mostrarEntradas(Entrada& entrada, Saida& saida, std::int64_t primeira) {
    char nome[TAM_NOME];
    int pontos = 0;
    const bool utf8 = consolaEmUtf8();  // asked once, not for every row
    Posicao posicao;
    comecar(posicao, primeira);
    EntradaNoBuffer lida;
    for (;;) {
        if (lerEntradaNoBuffer(entrada, sizeof nome, lida)) {
            mostrarLinha(saida, posicao, lida);
        } else {
            if (lerPalavra(entrada, nome, sizeof nome) != Leitura::Ok || lerNumero(entrada, pontos) != Leitura::Ok)
                return;
            mostrarLinha(saida, posicao, nome, pontos, utf8);
        }
        avancar(posicao);
    }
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
    texto.descritor = descritor;
    abrirEntradaTexto(ficheiro, texto);
    mostrarEntradas(ficheiro, saida, 1);
    fecharDescritor(descritor);
}
