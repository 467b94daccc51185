// The console's descriptors on POSIX, made non-blocking by whoever started
// the game: a read or a write that would block waits until the descriptor
// is ready, and that wait goes on through a signal that interrupts it,
// which the kernel says with EINTR. A wait that fails for any other reason
// ends the read or the write at once.
//
// The wait is poll's: this program defines poll itself, in front of the C
// library's, so that a test can have one call interrupted (and what the
// signal's moment brings, the bytes arriving, happen then), deterministically.
// It defines poll itself, which fortified headers define inline.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "sistema.h"

namespace {

// What the next poll calls do instead of waiting: each fails with its errno
// once the step has run, until the list is used up. Past the most the test
// expects, a call notes it and lets the wait end (the step that ends it).
struct Interrupcoes {
    int erros[4] = {};
    int quantos = 0;
    std::function<void()> passo;  // what happens meanwhile
    int chamadas = 0;             // poll calls made while armed
};
Interrupcoes interrupcoes;

}  // namespace

extern "C" int poll(pollfd* pedidos, nfds_t quantos, int milissegundos) {
    static const auto real = reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
    Interrupcoes& i = interrupcoes;
    if (i.passo) {
        const int vez = i.chamadas++;
        if (vez < i.quantos) {
            i.passo();
            errno = i.erros[vez];
            return -1;
        }
    }
    return real(pedidos, quantos, milissegundos);
}

namespace {

// A pipe whose ends are both non-blocking.
struct Tubo {
    Tubo() {
        if (pipe2(pontas, O_NONBLOCK | O_CLOEXEC) != 0) pontas[0] = pontas[1] = -1;
    }
    ~Tubo() {
        for (int d : pontas)
            if (d >= 0) close(d);
        interrupcoes = {};
    }
    Tubo(const Tubo&) = delete;
    Tubo& operator=(const Tubo&) = delete;
    int leitura() const { return pontas[0]; }
    int escrita() const { return pontas[1]; }
    int pontas[2];
};

// Fills the pipe until it takes no more; how many bytes that took.
long encher(int escrita) {
    const std::string bloco(4096, 'x');
    long total = 0;
    for (;;) {
        const ssize_t n = write(escrita, bloco.data(), bloco.size());
        if (n <= 0) return total;
        total += n;
    }
}

// Empties it; how many bytes it held.
long esvaziar(int leitura) {
    char bloco[4096];
    long total = 0;
    for (;;) {
        const ssize_t n = read(leitura, bloco, sizeof bloco);
        if (n <= 0) return total;
        total += n;
    }
}

TEST(Descritores, LeituraEsperaPorCimaDeUmSinal) {
    // Nothing to read: the read waits; a signal interrupts the wait twice,
    // and the line typed meanwhile is what the read then gives.
    Tubo tubo;
    ASSERT_GE(tubo.leitura(), 0);
    interrupcoes.erros[0] = interrupcoes.erros[1] = EINTR;
    interrupcoes.quantos = 2;
    interrupcoes.passo = [&] {
        if (interrupcoes.chamadas == 2) {
            ASSERT_EQ(write(tubo.escrita(), "3\n", 2), 2);
        }
    };
    char lido[16] = {};
    EXPECT_EQ(lerDescritor(tubo.leitura(), lido, sizeof lido), 2);
    EXPECT_EQ(std::string(lido, 2), "3\n");
    EXPECT_EQ(interrupcoes.chamadas, 3) << "two waits interrupted, then the one that found the line";
}

TEST(Descritores, EscritaEsperaPorCimaDeUmSinal) {
    // The pipe is full: the write waits; a signal interrupts the wait, and
    // the reader empties the pipe meanwhile. Every byte is then written.
    Tubo tubo;
    ASSERT_GE(tubo.escrita(), 0);
    const long cheio = encher(tubo.escrita());
    ASSERT_GT(cheio, 0);
    long esvaziados = 0;
    interrupcoes.erros[0] = EINTR;
    interrupcoes.quantos = 1;
    interrupcoes.passo = [&] { esvaziados += esvaziar(tubo.leitura()); };
    const std::string linha = "Escolha uma opcao: ";
    escreverDescritor(tubo.escrita(), linha.data(), static_cast<long>(linha.size()));
    EXPECT_EQ(esvaziados, cheio);
    EXPECT_EQ(esvaziar(tubo.leitura()), static_cast<long>(linha.size()));
    EXPECT_EQ(interrupcoes.chamadas, 2);
}

TEST(Descritores, EsperaQueFalhaAcabaJa) {
    // A wait that fails for good (the kernel short of memory) ends the read
    // with an error, and the write with what it could write: once, not
    // again and again. Should either try again, the bytes that arrive
    // meanwhile end it, and the count of waits says so.
    for (const bool escrever : {false, true}) {
        SCOPED_TRACE(escrever ? "a write" : "a read");
        Tubo tubo;
        ASSERT_GE(tubo.leitura(), 0);
        if (escrever) {
            ASSERT_GT(encher(tubo.escrita()), 0);
        }
        interrupcoes.erros[0] = interrupcoes.erros[1] = ENOMEM;
        interrupcoes.quantos = 2;
        interrupcoes.passo = [&] {
            if (interrupcoes.chamadas < 2) return;
            if (escrever) {
                esvaziar(tubo.leitura());
            } else {
                ASSERT_EQ(write(tubo.escrita(), "x", 1), 1);
            }
        };
        if (escrever) {
            escreverDescritor(tubo.escrita(), "0\n", 2);
        } else {
            char lido[4];
            EXPECT_EQ(lerDescritor(tubo.leitura(), lido, sizeof lido), -1);
        }
        EXPECT_EQ(interrupcoes.chamadas, 1);
    }
}

}  // namespace
