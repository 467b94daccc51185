// The real executable against score files that are no files to keep
// scores in: folders, FIFOs, devices, the kernel's own files, files nothing
// can be known of. None is opened for reading or writing, none is waited on,
// and none stays open.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::ERRO_FICHEIRO;
using apoio::GRAVADA;
using apoio::MENU;
using apoio::PEDE_NOME;
using apoio::SAI;
using apoio::SEM_PONTUACOES;
using apoio::cinquentaTiros;
using apoio::terminaCom;

class TipoDeFicheiro : public apoio::NumaPastaNova {};

TEST_F(TipoDeFicheiro, FicheiroQueNaoEFicheiroNaoEsperaNemELido) {
    const struct {
        const char* descricao;
        void (*preparar)(const fs::path& ficheiro);
    } casos[] = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
        {"a symlink to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"a symlink to /dev/null", [](const fs::path& f) { fs::create_symlink("/dev/null", f); }},
        {"a symlink to /dev/full", [](const fs::path& f) { fs::create_symlink("/dev/full", f); }},
        {"a directory", [](const fs::path& f) { fs::create_directory(f); }},
        {"a symlink to a directory", [](const fs::path& f) { fs::create_directory_symlink("/", f); }},
    };
    for (const auto& caso : casos) {
        apoio::PastaTemporaria aqui;
        const fs::path ficheiro = aqui.caminho() / "scores.txt";
        caso.preparar(ficheiro);

        const apoio::Execucao lista = apoio::executarJogo(aqui.caminho(), "2\n0\n", 10);
        EXPECT_TRUE(lista.acabou) << caso.descricao << ": listing hung";
        EXPECT_EQ(lista.saida, MENU + SEM_PONTUACOES + SAI) << caso.descricao;

        const apoio::Execucao grava =
            apoio::executarJogo(aqui.caminho(), "1\n" + cinquentaTiros() + "ana\n0\n", 10);
        EXPECT_TRUE(grava.acabou) << caso.descricao << ": saving hung";
        EXPECT_TRUE(terminaCom(grava.saida, PEDE_NOME + ERRO_FICHEIRO + SAI)) << caso.descricao;
        EXPECT_EQ(apoio::contar(grava.saida, GRAVADA), 0) << caso.descricao;
    }
}

// The kernel's own file systems, real and seen. Their files look regular to
// stat: a save into /proc/self/comm would rename the game's own process, and
// a listing of /proc/kmsg would wait for ever and consume the kernel's log,
// so only harmless ones are tried for real. Most of the others cannot be
// mounted here: a preload makes an ordinary file seem to sit on each in
// turn, once as the name is looked at, once only as the opened file is.
TEST_F(TipoDeFicheiro, FicheiroDeCadaSistemaDoNucleoNaoEUsado) {
    const struct {
        const char* alvo;
        bool gravar;  // a save, or a listing
    } verdadeiros[] = {
        {"/proc/self/comm", true},
        {"/proc/self/status", false},
        {"/proc/self/comm", false},
        {"/sys/kernel/uevent_seqnum", false},
    };
    for (const auto& caso : verdadeiros) {
        if (!fs::exists(caso.alvo)) continue;  // a sandbox without that file system
        apoio::PastaTemporaria aqui;
        fs::create_symlink(caso.alvo, aqui.caminho() / "scores.txt");
        if (caso.gravar) {
            const apoio::Execucao e =
                apoio::executarJogo(aqui.caminho(), "1\n" + cinquentaTiros() + "renomeado\n0\n", 10);
            EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI)) << caso.alvo;
        } else {
            EXPECT_EQ(apoio::executarJogo(aqui.caminho(), "2\n0\n", 10).saida, MENU + SEM_PONTUACOES + SAI)
                << caso.alvo;
        }
    }

    const struct {
        const char* nome;
        unsigned long magia;  // <linux/magic.h>, or the kernel's sources where it has none
    } sistemas[] = {
        {"proc", PROC_SUPER_MAGIC},
        {"sysfs", SYSFS_MAGIC},
        {"debugfs", DEBUGFS_MAGIC},
        {"tracefs", TRACEFS_MAGIC},
        {"securityfs", SECURITYFS_MAGIC},
        {"cgroup", CGROUP_SUPER_MAGIC},
        {"cgroup2", CGROUP2_SUPER_MAGIC},
        {"configfs", 0x62656570},
        {"bpf", BPF_FS_MAGIC},
        {"efivarfs", EFIVARFS_MAGIC},
        {"pstore", PSTOREFS_MAGIC},
        {"selinuxfs", SELINUX_MAGIC},
        {"smackfs", SMACK_MAGIC},
        {"apparmorfs", 0x5a3c69f0},
        {"fusectl", 0x65735543},
        {"binfmt_misc", BINFMTFS_MAGIC},
        {"resctrl", RDTGROUP_SUPER_MAGIC},
        {"nsfs", NSFS_MAGIC},
        {"devpts", DEVPTS_SUPER_MAGIC},
    };
    const std::string antes = "ana 300\n";
    const fs::path registo = pasta.caminho().parent_path() / (pasta.caminho().filename().string() + ".registo");
    for (const auto& sistema : sistemas) {
        apoio::escreverFicheiro(scores(), antes);
        char magia[32];
        std::snprintf(magia, sizeof magia, "%lx", sistema.magia);
        fs::remove(registo);
        const apoio::Ambiente ambiente = apoio::comInjetor({std::string("MAGIA=") + magia, "REGISTO=" + registo.string()});
        const apoio::Execucao e = apoio::executarJogo(pasta.caminho(), "2\n1\n" + cinquentaTiros() + "rui\n0\n", 10,
                                                      ambiente);
        EXPECT_EQ(e.saida.rfind(MENU + SEM_PONTUACOES, 0), 0u) << sistema.nome;
        EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI)) << sistema.nome;
        EXPECT_EQ(apoio::lerFicheiro(scores()), antes) << sistema.nome;
        // Known from the look at it, it is not even opened.
        EXPECT_EQ(apoio::contar(apoio::lerFicheiro(registo), "aberto ficheiro"), 0) << sistema.nome << ": opened";
    }
    fs::remove(registo);
    // And a file system that holds files, seen the same way, is used.
    const apoio::Ambiente tmpfs = apoio::comInjetor({"MAGIA=01021994"});
    const apoio::Execucao e = apoio::executarJogo(pasta.caminho(), "2\n1\n" + cinquentaTiros() + "rui\n0\n", 10, tmpfs);
    EXPECT_EQ(e.saida.rfind(MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "300"), 0), 0u);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI));
}

// fstat fails on the opened score file, as NFS says ESTALE once its server
// has lost the file: nothing is known of it, so it is neither listed nor
// written.
TEST_F(TipoDeFicheiro, FicheiroQueFstatNaoConheceNaoEUsado) {
    const std::string antes = "ana 300\n";
    apoio::escreverFicheiro(scores(), antes);
    const apoio::Ambiente ambiente = apoio::comInjetor({"FALHA=fstat:*:ESTALE"});
    const apoio::Execucao e =
        apoio::executarJogo(pasta.caminho(), "2\n1\n" + cinquentaTiros() + "rui\n0\n", 10, ambiente);
    EXPECT_EQ(e.saida.rfind(MENU + SEM_PONTUACOES, 0), 0u);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI));
    EXPECT_EQ(apoio::lerFicheiro(scores()), antes);
}

TEST_F(TipoDeFicheiro, FifoNuncaEAberto) {
    // A FIFO must not even be opened: a writer waiting on it would be let go
    // (and on some systems the opening itself waits). A child opens it for
    // writing, which blocks until someone opens it for reading; if the game
    // did, the child goes on and ends.
    ASSERT_EQ(mkfifo(scores().c_str(), 0600), 0);
    const pid_t escritor = fork();
    if (escritor == 0) {
        const int d = open(scores().c_str(), O_WRONLY);
        _exit(d >= 0 ? 0 : 1);
    }
    for (const std::string& entrada : {std::string("2\n0\n"), "1\n" + cinquentaTiros() + "ana\n0\n"})
        EXPECT_TRUE(jogar(entrada).acabou);
    int estado = 0;
    EXPECT_EQ(waitpid(escritor, &estado, WNOHANG), 0) << "the game opened the FIFO";
    kill(escritor, SIGKILL);
    waitpid(escritor, &estado, 0);
}

// A session that meets a file it must not use, again and again, keeps no
// descriptor of it open: with room for a few descriptors only, the file it
// may use at last is still listed and saved.
TEST_F(TipoDeFicheiro, FicheiroRecusadoNaoFicaAberto) {
    apoio::escreverFicheiro(scores(), "ana 300\n");
    // Which file system it is cannot be told, the first 30 times.
    const apoio::Ambiente ambiente = apoio::comInjetor({"FALHA=fstatfs:1-30:EIO"});
    std::string entrada;
    for (int i = 0; i < 30; ++i) entrada += "2\n";
    const apoio::Execucao e = apoio::executarPreparado(
        pasta.caminho(), {}, entrada + "2\n1\n" + cinquentaTiros() + "rui\n0\n", 10, ambiente, [] {
            const rlimit poucos{16, 16};
            return setrlimit(RLIMIT_NOFILE, &poucos) == 0;
        });
    EXPECT_EQ(apoio::contar(e.saida, SEM_PONTUACOES), 30);
    EXPECT_EQ(apoio::contar(e.saida, CABECALHO + apoio::linhaDaTabela(1, "ana", "300")), 1) << "out of descriptors";
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI));
}

}  // namespace
