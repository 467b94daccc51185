// The floor a session is measured against: a program that makes the
// system calls a recorded session of the game made, with no game of its
// own. It starts as the game starts (prepararProcesso, and confinar just
// before its first read), and follows the session's plan, one step a line:
//   l CAPACITY COUNT  a read of standard input asking for CAPACITY bytes,
//                     which must bring COUNT
//   e COUNT           a write of COUNT bytes of the recorded output
//   g NAME POINTS     a save, through the game's own gravarPontuacao
// Each write takes the next bytes of the recorded output, so the floor
// prints what the game printed; with --em-cache, each takes its bytes from
// the output's start instead, the same calls and sizes from memory that
// stays in the cache, as the game's buffer does: read from all over the
// recorded output, the bytes cost a write to a pipe a trip to memory that
// the game never makes. Both files are mapped before the confinement,
// which would refuse them.
// Usage: piso [--em-cache] PLAN OUTPUT < input > output
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "consola.h"
#include "scores.h"
#include "sistema.h"

namespace {

struct Mapa {
    const char* dados;
    long tamanho;
};

bool mapear(const char* caminho, Mapa& mapa) {
    const int descritor = open(caminho, O_RDONLY | O_CLOEXEC);
    if (descritor < 0) return false;
    struct stat estado {};
    if (fstat(descritor, &estado) != 0) {
        close(descritor);
        return false;
    }
    mapa.tamanho = static_cast<long>(estado.st_size);
    void* dados = mapa.tamanho == 0 ? nullptr
                                    : mmap(nullptr, static_cast<std::size_t>(mapa.tamanho), PROT_READ,
                                           MAP_PRIVATE, descritor, 0);
    close(descritor);
    if (dados == MAP_FAILED) return false;
    mapa.dados = static_cast<const char*>(dados);
    return true;
}

// The next field of the plan's line at cursor, up to a space or the line's end.
const char* campo(const char*& cursor, const char* fim, long& tamanho) {
    const char* inicio = cursor;
    while (cursor < fim && *cursor != ' ' && *cursor != '\n') ++cursor;
    tamanho = cursor - inicio;
    if (cursor < fim && *cursor == ' ') ++cursor;
    return inicio;
}

long numero(const char*& cursor, const char* fim) {
    long tamanho = 0;
    const char* texto = campo(cursor, fim, tamanho);
    long valor = -1;
    std::from_chars(texto, texto + tamanho, valor);
    return valor;
}

void semDestino(void*, const char*, long) {}

// The save's own message is in the recorded output already.
Saida descartada{};
char lidos[TAM_BUFFER_ENTRADA];

}  // namespace

int main(int argc, char** argv) {
    const bool emCache = argc == 4 && std::strcmp(argv[1], "--em-cache") == 0;
    Mapa plano{}, saida{};
    if (argc != 3 + emCache || !mapear(argv[1 + emCache], plano) || !mapear(argv[2 + emCache], saida)) {
        std::fputs("usage: piso [--em-cache] PLAN OUTPUT < input > output\n", stderr);
        return 2;
    }
    prepararProcesso();
    abrirSaida(descartada, semDestino, nullptr);
    bool confinado = false;

    long escritos = 0;
    const char* cursor = plano.dados;
    const char* const fim = plano.dados + plano.tamanho;
    while (cursor < fim) {
        const char passo = *cursor;
        cursor += 2;
        if (passo == 'l') {
            if (!confinado) {  // as the game does, just before its first read
                confinado = true;
                confinar(FICHEIRO_DAS_PONTUACOES);
            }
            const long capacidade = numero(cursor, fim);
            const long esperados = numero(cursor, fim);
            if (capacidade < 0 || capacidade > TAM_BUFFER_ENTRADA ||
                lerDescritor(0, lidos, capacidade) != esperados)
                return 3;  // not the input the plan was recorded on
        } else if (passo == 'e') {
            const long tamanho = numero(cursor, fim);
            if (tamanho < 0 || tamanho > saida.tamanho - escritos) return 3;
            escreverDescritor(1, saida.dados + (emCache ? 0 : escritos), tamanho);
            escritos += tamanho;
        } else if (passo == 'g') {
            Jogador jogador{};
            long tamanho = 0;
            const char* nome = campo(cursor, fim, tamanho);
            if (tamanho >= TAM_NOME) return 3;
            std::memcpy(jogador.nome, nome, static_cast<std::size_t>(tamanho));
            jogador.pontos = static_cast<std::int32_t>(numero(cursor, fim));
            gravarPontuacao(jogador, descartada);
            descartada.usados = 0;
        } else {
            return 3;
        }
        while (cursor < fim && *cursor++ != '\n') {
        }
    }
    terminarProcesso();  // as the game ends: its porteiro too
    return escritos == saida.tamanho ? 0 : 3;
}
