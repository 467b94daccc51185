// The porteiro as a game taken over would see it: its end of the socket,
// in a process of its own, serving scores.txt in a folder of the test's.
// It answers the four acts it knows on that one file, refuses anything
// else with an errno and goes on serving, never keeps a descriptor it was
// handed, removes no file but the empty one it made, and ends when the
// game's end closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "apoio.h"
#include "posix/porteiro.h"

namespace {

namespace fs = std::filesystem;

// The porteiro, serving in pasta, and the game's end of its socket.
class Porteiro : public testing::Test {
protected:
    void SetUp() override {
        int par[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, par), 0);
        processo = fork();
        ASSERT_GE(processo, 0);
        if (processo == 0) {
            close(par[0]);
            if (chdir(pasta.caminho().c_str()) != 0) _exit(2);
            servir(par[1], "scores.txt");
        }
        close(par[1]);
        socket = par[0];
        // Once it has answered, it has let go of what it does not need.
        const Pergunta nenhuma{0};
        ASSERT_EQ(enviar(&nenhuma, sizeof nenhuma).erro, EINVAL);
        antes = abertosNoPorteiro();
    }

    void TearDown() override {
        if (socket >= 0) close(socket);
        if (processo > 0) waitpid(processo, nullptr, 0);
    }

    // Sends bytes, with descritores beside them, and reads the answer: the
    // descriptor it brings (-1 if none) and, after an opening, the byte
    // that follows it.
    Resposta enviar(const void* dados, std::size_t tamanho, const int* descritores = nullptr, int quantos = 0,
                    int* recebido = nullptr) {
        iovec parte{const_cast<void*>(dados), tamanho};
        msghdr mensagem{};
        mensagem.msg_iov = &parte;
        mensagem.msg_iovlen = 1;
        alignas(cmsghdr) char controlo[CMSG_SPACE(4 * sizeof(int))] = {};
        if (quantos > 0) {
            mensagem.msg_control = controlo;
            mensagem.msg_controllen = CMSG_SPACE(static_cast<std::size_t>(quantos) * sizeof(int));
            cmsghdr* c = CMSG_FIRSTHDR(&mensagem);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(static_cast<std::size_t>(quantos) * sizeof(int));
            std::memcpy(CMSG_DATA(c), descritores, static_cast<std::size_t>(quantos) * sizeof(int));
        }
        EXPECT_EQ(sendmsg(socket, &mensagem, MSG_NOSIGNAL), static_cast<ssize_t>(tamanho));
        Resposta resposta{-1, false, false};
        iovec volta{&resposta, sizeof resposta};
        msghdr chegada{};
        chegada.msg_iov = &volta;
        chegada.msg_iovlen = 1;
        alignas(cmsghdr) char recebidos[CMSG_SPACE(sizeof(int))] = {};
        chegada.msg_control = recebidos;
        chegada.msg_controllen = sizeof recebidos;
        EXPECT_EQ(recvmsg(socket, &chegada, MSG_CMSG_CLOEXEC), static_cast<ssize_t>(sizeof resposta));
        int d = -1;
        if (cmsghdr* c = CMSG_FIRSTHDR(&chegada); c != nullptr && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&d, CMSG_DATA(c), sizeof d);
        if (d >= 0) {
            char fim = 1;
            EXPECT_EQ(recv(socket, &fim, 1, 0), 1) << "no byte after the descriptor";
        }
        if (recebido != nullptr)
            *recebido = d;
        else if (d >= 0)
            close(d);
        return resposta;
    }

    Resposta pedir(Pedido pedido, int dado = -1, int* recebido = nullptr) {
        const Pergunta pergunta{static_cast<std::uint32_t>(pedido)};
        return enviar(&pergunta, sizeof pergunta, dado >= 0 ? &dado : nullptr, dado >= 0 ? 1 : 0, recebido);
    }

    // The descriptors the porteiro has open, between two requests.
    std::set<std::string> abertosNoPorteiro() const {
        std::set<std::string> abertos;
        for (const auto& d : fs::directory_iterator("/proc/" + std::to_string(processo) + "/fd"))
            abertos.insert(d.path().filename().string());
        return abertos;
    }

    apoio::PastaTemporaria pasta;
    pid_t processo = -1;
    int socket = -1;
    std::set<std::string> antes;  // what it had open as it began
};

TEST_F(Porteiro, AbreOScoresTxtELeEEscreveSoPeloJogo) {
    apoio::escreverFicheiro(pasta.caminho() / "scores.txt", "ana 300\n");
    int ficheiro = -1;
    const Resposta lida = pedir(Pedido::AbrirParaLer, -1, &ficheiro);
    ASSERT_EQ(lida.erro, 0);
    ASSERT_GE(ficheiro, 0);
    char bytes[16] = {};
    EXPECT_EQ(read(ficheiro, bytes, sizeof bytes), 8);
    EXPECT_STREQ(bytes, "ana 300\n");
    EXPECT_LT(write(ficheiro, "x", 1), 0) << "a listing's descriptor writes";
    close(ficheiro);

    const Resposta escrita = pedir(Pedido::AbrirParaAcrescentar, -1, &ficheiro);
    ASSERT_EQ(escrita.erro, 0);
    EXPECT_TRUE(escrita.legivel);
    EXPECT_FALSE(escrita.criado);
    EXPECT_EQ(write(ficheiro, "rui 5\n", 6), 6);
    EXPECT_EQ(pedir(Pedido::SincronizarNome, ficheiro).erro, 0);
    close(ficheiro);
    EXPECT_EQ(apoio::lerFicheiro(pasta.caminho() / "scores.txt"), "ana 300\nrui 5\n");
}

TEST_F(Porteiro, RecusaOQueNaoConheceEContinuaAServir) {
    apoio::escreverFicheiro(pasta.caminho() / "scores.txt", "ana 300\n");
    const Pergunta desconhecidas[] = {{0}, {5}, {0xFFFFFFFFu}};
    for (const Pergunta& p : desconhecidas) EXPECT_EQ(enviar(&p, sizeof p).erro, EINVAL) << p.pedido;
    // A request of another size, shorter or longer.
    const char curta = 1;
    EXPECT_EQ(enviar(&curta, 1).erro, EINVAL);
    char longa[64] = {1};
    EXPECT_EQ(enviar(longa, sizeof longa).erro, EINVAL);
    // The acts on a file, without one.
    EXPECT_EQ(pedir(Pedido::SincronizarNome).erro, EBADF);
    EXPECT_EQ(pedir(Pedido::RemoverCriado).erro, EBADF);
    // Still serving, and holding nothing of what it was sent.
    int d = -1;
    EXPECT_EQ(pedir(Pedido::AbrirParaLer, -1, &d).erro, 0);
    EXPECT_GE(d, 0);
    close(d);
    EXPECT_EQ(abertosNoPorteiro(), antes);
}

TEST_F(Porteiro, NaoGuardaDescritoresQueLheDao) {
    apoio::escreverFicheiro(pasta.caminho() / "scores.txt", "ana 300\n");
    apoio::escreverFicheiro(pasta.caminho() / "outro", "segredos\n");
    int tubo[2];
    ASSERT_EQ(pipe2(tubo, O_NONBLOCK | O_CLOEXEC), 0);
    const int outro = open((pasta.caminho() / "outro").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(outro, 0);
    // Four descriptors at once, and a file the name does not lead to: the
    // sync refuses it, and none of them stays open.
    const int quatro[] = {tubo[0], tubo[1], outro, outro};
    const Pergunta sincronizar{static_cast<std::uint32_t>(Pedido::SincronizarNome)};
    EXPECT_EQ(enviar(&sincronizar, sizeof sincronizar, quatro, 4).erro, ESTALE);
    EXPECT_EQ(pedir(Pedido::SincronizarNome, outro).erro, ESTALE);
    EXPECT_EQ(pedir(Pedido::SincronizarNome, tubo[1]).erro, ESTALE);
    EXPECT_EQ(abertosNoPorteiro(), antes);
    // The pipe's other end sees its writer gone once the test's own closes
    // (a writer still open somewhere would answer EAGAIN).
    close(tubo[1]);
    char byte;
    EXPECT_EQ(read(tubo[0], &byte, 1), 0) << "the porteiro kept the pipe's writer";
    close(tubo[0]);
    close(outro);
}

TEST_F(Porteiro, SoRemoveOFicheiroVazioQueFez) {
    const fs::path scores = pasta.caminho() / "scores.txt";
    // A file it did not make stays, empty or not.
    apoio::escreverFicheiro(scores, "");
    int d = -1;
    ASSERT_EQ(pedir(Pedido::AbrirParaAcrescentar, -1, &d).erro, 0);
    EXPECT_EQ(pedir(Pedido::RemoverCriado, d).erro, EPERM);
    close(d);
    EXPECT_TRUE(fs::exists(scores));

    // One it made goes, while empty; after it, nothing more can be removed.
    fs::remove(scores);
    const Resposta criada = pedir(Pedido::AbrirParaAcrescentar, -1, &d);
    ASSERT_EQ(criada.erro, 0);
    EXPECT_TRUE(criada.criado);
    EXPECT_TRUE(fs::exists(scores));
    EXPECT_EQ(pedir(Pedido::RemoverCriado, d).erro, 0);
    EXPECT_FALSE(fs::exists(scores));
    close(d);

    // Made, then written by the game: it stays.
    ASSERT_EQ(pedir(Pedido::AbrirParaAcrescentar, -1, &d).erro, 0);
    ASSERT_EQ(write(d, "ana 300\n", 8), 8);
    EXPECT_EQ(pedir(Pedido::RemoverCriado, d).erro, 0);
    close(d);
    EXPECT_EQ(apoio::lerFicheiro(scores), "ana 300\n");
}

TEST_F(Porteiro, AcabaQuandoOJogoAcaba) {
    close(socket);
    socket = -1;
    int estado = -1;
    ASSERT_EQ(waitpid(processo, &estado, 0), processo);
    processo = -1;
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
}

}  // namespace
