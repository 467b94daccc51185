// The game under a pseudo-terminal, played as a person plays it: every
// prompt must be on the screen before anything is typed.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "apoio.h"
#include "executar.h"

namespace {

class Terminal {
public:
    explicit Terminal(const std::filesystem::path& pasta) {
        winsize tamanho{};
        tamanho.ws_row = 50;
        tamanho.ws_col = 80;
        filho_ = forkpty(&mestre_, nullptr, nullptr, &tamanho);
        if (filho_ == 0) {
            const std::string programa = apoio::executavel().string();
            if (chdir(pasta.c_str()) == 0)
                execl(programa.c_str(), programa.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Terminal() {
        if (filho_ > 0 && !terminou_) {
            kill(filho_, SIGKILL);
            waitpid(filho_, nullptr, 0);
        }
        if (mestre_ >= 0) close(mestre_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool abriu() const { return filho_ > 0; }

    // Waits until the game waits for input and the screen, since the last
    // call, ends with texto.
    bool esperarPor(const std::string& texto) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limite) {
            const bool aEspera = lendoDoTeclado();
            while (ler(aEspera ? 0 : 1)) {
            }
            if (aEspera && ecra_.size() >= texto.size() &&
                ecra_.compare(ecra_.size() - texto.size(), texto.size(), texto) == 0)
                return true;
        }
        return false;
    }

    void escrever(const std::string& teclas) {
        ecra_.clear();
        ASSERT_EQ(write(mestre_, teclas.data(), teclas.size()),
                  static_cast<ssize_t>(teclas.size()));
    }

    const std::string& ecra() const { return ecra_; }

    // The game's exit status once it has ended, or -1.
    int estadoFinal() {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limite) {
            int estado = 0;
            if (waitpid(filho_, &estado, WNOHANG) == filho_) {
                terminou_ = true;
                return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
            }
            // Once the game closes the terminal, reads stop blocking: pause instead.
            if (!ler(10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    // Whether the game sits in a read of its standard input, or has ended,
    // so that all it printed before is on the screen: its current system call, as the
    // kernel tells it. Where it will not tell, the game's having gone quiet
    // for a while stands in; so too under qemu-user, where the kernel tells
    // the emulator's calls, numbered as this machine numbers them.
    bool lendoDoTeclado() {
        if (apoio::acabou(filho_)) return true;  // it has ended: nothing more will come
#ifndef QUIMBERLOSTAN_EMULADO
        char chamada[64] = {};
        const std::string caminho = "/proc/" + std::to_string(filho_) + "/syscall";
        if (FILE* f = std::fopen(caminho.c_str(), "r")) {
            const bool lida = std::fgets(chamada, sizeof chamada, f) != nullptr;
            std::fclose(f);
            if (lida) return std::string(chamada).rfind(std::to_string(SYS_read) + " 0x0 ", 0) == 0;
        }
#endif
        return !ler(30);
    }

    // Reads what arrives within the time given; false if nothing did.
    bool ler(int milissegundos) {
        pollfd pedido{mestre_, POLLIN, 0};
        if (poll(&pedido, 1, milissegundos) <= 0) return false;
        char bloco[4096];
        const ssize_t n = read(mestre_, bloco, sizeof bloco);
        if (n <= 0) return false;
        ecra_.append(bloco, static_cast<std::size_t>(n));
        return true;
    }

    int mestre_ = -1;
    pid_t filho_ = -1;
    bool terminou_ = false;
    std::string ecra_;
};

// The text as the terminal shows it: each line break a carriage return too.
std::string noEcra(const std::string& texto) {
    std::string ecra;
    for (char c : texto) ecra += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return ecra;
}

TEST(Terminal, JogaComoUmaPessoa) {
    apoio::PastaTemporaria pasta;
    Terminal terminal(pasta.caminho());
    if (!terminal.abriu()) GTEST_SKIP() << "no pseudo-terminal can be had here";

    ASSERT_TRUE(terminal.esperarPor(noEcra(apoio::MENU))) << terminal.ecra();
    terminal.escrever("3\n");
    ASSERT_TRUE(terminal.esperarPor(noEcra(apoio::INSTRUCOES + apoio::MENU))) << terminal.ecra();

    terminal.escrever("1\n");
    ASSERT_TRUE(terminal.esperarPor(noEcra(apoio::linhaDeEstado(0, 0) + apoio::PEDE_TIRO))) << terminal.ecra();
    terminal.escrever("12 0\n");
    ASSERT_TRUE(terminal.esperarPor(noEcra(apoio::FORA + apoio::PEDE_TIRO))) << terminal.ecra();
    // The whole match, one shot at a time, each typed only once its prompt shows.
    for (int tiro = 0; tiro < 50; ++tiro) {
        terminal.escrever(std::to_string(tiro / 10) + " " + std::to_string(tiro % 10) + "\n");
        const std::string& prompt = tiro < 49 ? apoio::PEDE_TIRO : apoio::PEDE_NOME;
        ASSERT_TRUE(terminal.esperarPor(noEcra(prompt))) << "shot " << tiro << ": " << terminal.ecra();
    }
    terminal.escrever("ana\n");
    ASSERT_TRUE(terminal.esperarPor(noEcra(apoio::GRAVADA + apoio::MENU))) << terminal.ecra();
    terminal.escrever("0\n");
    ASSERT_TRUE(terminal.esperarPor(noEcra(apoio::A_SAIR))) << terminal.ecra();
    EXPECT_EQ(terminal.estadoFinal(), 0);
    EXPECT_EQ(apoio::lerFicheiro(pasta.caminho() / "scores.txt").rfind("ana ", 0), 0u);
}

}  // namespace
