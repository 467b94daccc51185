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

bool eJuntor(char32_t codigo) { return codigo == 0x200C || codigo == 0x200D; }  // ZWNJ, ZWJ

// Makes a name, read into its row where the table shows it, fit to be
// shown, in place; returns its end. The name may come from anyone who can
// write scores.txt, so nothing that could fool the eye or the terminal
// reaches the screen: each control, format character, separator, character
// that looks like nothing, and byte that is not part of a well-formed UTF-8
// character becomes one '?'. Letters of every script stay exactly as they
// are, and so do the joiners between two of them that emoji and Persian
// need. A name with a right-to-left letter, or anything else from a block
// of right-to-left letters, is isolated, so it cannot carry the score along
// with it (6 bytes more). utf8 says whether the console
// shows UTF-8 (consolaEmUtf8); where it does not, caractereDaConsola says
// what each byte beyond ASCII shows as, if anything. What is shown is never
// longer than what was read, so it is written over it from the front.
char* mostrarNoLugar(char* nome, bool utf8) {
    auto* c = reinterpret_cast<const unsigned char*>(nome);
    // Printable ASCII, most of any name, and often all of it, stays as it is.
    while (*c >= 0x20 && *c < 0x7F) ++c;
    char* destino = nome + (reinterpret_cast<const char*>(c) - nome);
    if (*c == '\0') return destino;
    bool isolar = false;
    bool depoisDeLetra = false;  // the last thing shown is a visible character beyond ASCII
    for (std::size_t resta = std::strlen(reinterpret_cast<const char*>(c)); resta > 0;) {
        if (*c >= 0x20 && *c < 0x7F) {  // printable ASCII after the first other character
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
        const bool juntor = comprimento != 0 && eJuntor(codigo);
        if (juntor && utf8 && depoisDeLetra) {
            char32_t seguinte = 0;
            const std::size_t depois = static_cast<std::size_t>(comprimento);
            mostrar = decodificar(c + depois, resta - depois, seguinte) != 0 && seguinte >= 0x80 &&
                      !disfarcado(seguinte);
        }
        if (comprimento == 0) comprimento = 1;
        if (mostrar) {
            std::memmove(destino, c, static_cast<std::size_t>(comprimento));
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
    std::memmove(nome + 3, nome, static_cast<std::size_t>(destino - nome));
    std::memcpy(nome, ISOLAR, 3);
    std::memcpy(destino + 3, FIM_DO_ISOLAMENTO, 3);
    return destino + 6;
}

// A row's number, kept as its decimal digits and counted up in place: no
// number is formatted for it, and no count of rows can overflow it.
struct NumeroDaLinha {
    char algarismos[24] = "1";
    int tamanho = 1;
};

void contarMaisUma(NumeroDaLinha& numero) {
    for (int i = numero.tamanho - 1; i >= 0; --i) {
        if (numero.algarismos[i] != '9') {
            ++numero.algarismos[i];
            return;
        }
        numero.algarismos[i] = '0';
    }
    // Nines all through: one digit more, as long as it fits, which a
    // file of fewer than 10^23 rows always does.
    if (numero.tamanho == static_cast<int>(sizeof numero.algarismos)) return;
    numero.algarismos[0] = '1';
    numero.algarismos[numero.tamanho++] = '0';
}

// The longest row: "#", the number, "  | ", a name shown at most 6 bytes
// longer than it is (its isolates), " | ", the score, the line break.
constexpr long MAIOR_LINHA = 1 + 24 + 4 + (TAM_NOME - 1) + 6 + 3 + 11 + 1;

// The score file as a source for the console's reader: scores.txt, opened
// by abrirParaLer. Its NUL bytes separate words, as white space does: the
// zeros a crash leaves at the end of a file hide nothing saved after them.
// A stretch of nothing but zeros asks the file system where the next data
// lies, so the holes of a sparse file are jumped, not read. Each read is
// made under a shared lock, so it never sees a line another game is
// writing half-written, and the lock is never held while the output is
// written; a lock another game holds, or a save waits for, is waited for
// as ESPERA_PELO_TRINCO_MS says, and given up on once.
struct FicheiroDeTexto {
    int descritor;
    long long posicao;  // offset of the next byte to read
    bool acabou;        // no data is left past posicao
    bool trancar;       // locks are asked for: none failed yet
};

// Whether all tamanho bytes are NUL.
bool soZeros(const char* dados, long tamanho) {
    for (long i = 0; i < tamanho; ++i)
        if (dados[i] != '\0') return false;
    return true;
}

// Each NUL byte reaches the reader as a space. Only a read that found
// nothing else asks where the file's next data lies: text almost never
// starts with a NUL, so a listing pays one byte's test per read, and a
// search for NUL bytes that finds none.
long lerDoTexto(void* origem, char* destino, long capacidade) {
    FicheiroDeTexto& ficheiro = *static_cast<FicheiroDeTexto*>(origem);
    if (ficheiro.acabou) return 0;
    // A lock that cannot be had (held all the while, or a file system
    // without locks) costs its wait once; the rest is read without one.
    bool trancado = false;
    if (ficheiro.trancar) {
        trancado = trancarParaLer(ficheiro.descritor) == Trinco::Tem;
        ficheiro.trancar = trancado;
    }
    const long lidos = lerFicheiro(ficheiro.descritor, destino, capacidade);
    if (trancado) largar(ficheiro.descritor);
    if (lidos <= 0) return lidos;
    ficheiro.posicao += lidos;
    if (destino[0] == '\0' && soZeros(destino, lidos)) {
        const long long dados = saltarBuraco(ficheiro.descritor, ficheiro.posicao);
        if (dados < 0)
            ficheiro.acabou = true;  // zeros to the end: these were the last
        else
            ficheiro.posicao = dados;
        std::memset(destino, ' ', static_cast<std::size_t>(lidos));
        return lidos;
    }
    char* const fim = destino + lidos;
    for (char* nulo = destino; (nulo = static_cast<char*>(std::memchr(nulo, '\0', static_cast<std::size_t>(fim - nulo)))) != nullptr;)
        *nulo++ = ' ';
    return lidos;
}

// The listing's reader and its source: 16 KiB, kept off the stack like
// standard input's.
Entrada doFicheiro;
FicheiroDeTexto ficheiro;

}  // namespace

void gravarPontuacao(Jogador jogador, Saida& saida) {
    FicheiroAberto aberto;
    abrirParaAcrescentar(FICHEIRO_DAS_PONTUACOES, aberto);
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
    if (aberto.descritor >= 0) fecharParaAcrescentar(aberto, gravado);
    escreverTexto(saida, gravado ? "Pontuacao gravada com sucesso.\n" : ERRO);
}

// Each row, "#%d  | %s | %d\n", is made where it will be sent, in the
// writer's buffer: its name is read straight into its place and shown from
// there, and its score is formatted once, after it.
void mostrarEntradas(Entrada& entrada, Saida& saida) {
    const bool utf8 = consolaEmUtf8();  // asked once, not for every row
    NumeroDaLinha numero;
    for (;;) {
        if (TAM_BUFFER_SAIDA - saida.usados < MAIOR_LINHA) enviar(saida);
        long inicio = saida.usados;
        char* fim = saida.buffer + inicio;
        *fim++ = '#';
        std::memcpy(fim, numero.algarismos, sizeof numero.algarismos);  // one fixed copy; the row has room
        fim += numero.tamanho;
        std::memcpy(fim, "  | ", 4);
        const long antesDoNome = fim + 4 - saida.buffer - inicio;
        int pontos = 0;
        if (lerPalavra(entrada, fim + 4, TAM_NOME) != Leitura::Ok || lerNumero(entrada, pontos) != Leitura::Ok)
            return;
        if (saida.usados != inicio) {  // a reader tied to saida sent it meanwhile: the row moves up
            std::memmove(saida.buffer + saida.usados, saida.buffer + inicio,
                         static_cast<std::size_t>(antesDoNome + TAM_NOME));
            inicio = saida.usados;
        }
        fim = mostrarNoLugar(saida.buffer + inicio + antesDoNome, utf8);
        std::memcpy(fim, " | ", 3);
        fim = std::to_chars(fim + 3, saida.buffer + inicio + MAIOR_LINHA - 1, pontos).ptr;
        *fim++ = '\n';
        saida.usados = fim - saida.buffer;
        contarMaisUma(numero);
    }
}

void mostrarTopScores(Saida& saida) {
    const int descritor = abrirParaLer(FICHEIRO_DAS_PONTUACOES);
    escreverTexto(saida, "\n--- TABELA DE PONTUACOES ---\n");
    if (descritor < 0) {
        escreverTexto(saida, "Ainda nao existem pontuacoes.\n");
        return;
    }
    escreverTexto(saida,
                  "Pos | Nome | Pontos\n"
                  "-----------------------\n");
    ficheiro = {descritor, 0, false, true};
    abrirEntrada(doFicheiro, lerDoTexto, &ficheiro, nullptr);
    mostrarEntradas(doFicheiro, saida);
    fecharDescritor(descritor);
}
