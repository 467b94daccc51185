// The real executable against hostile score files and names, and against
// disks that cannot take a save: nothing reaches the terminal that it would
// obey, nothing waits for ever, nothing is torn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::ERRO_FICHEIRO;
using apoio::MENU;
using apoio::GRAVADA;
using apoio::PEDE_NOME;
using apoio::SAI;
using apoio::pontuacaoFinal;
using apoio::SEM_PONTUACOES;

using apoio::cinquentaTiros;

using apoio::terminaCom;

class Hostil : public testing::Test {
protected:
    apoio::PastaTemporaria pasta;
    fs::path scores() const { return pasta.caminho() / "scores.txt"; }

    // Plays within ten seconds: a hang fails the test instead of stalling it.
    apoio::Execucao jogar(const std::string& entrada) {
        apoio::Execucao e = apoio::executarJogo(pasta.caminho(), entrada, 10);
        EXPECT_TRUE(e.acabou) << "the game did not end";
        EXPECT_EQ(e.estado, 0);
        return e;
    }
};

// ------------------------------------------------------- terminal controls

TEST_F(Hostil, TabelaNaoDeixaPassarControlosDoTerminal) {
    // clang-format off
    const struct {
        std::string nome;    // as in the file
        std::string visto;   // as the table shows it
    } nomes[] = {
        {"\x1b]0;titulo\x07", "?]0;titulo?"},                             // window title
        {"\x1b]52;c;ZWNobyBwd25lZA==\x07", "?]52;c;ZWNobyBwd25lZA==?"},   // clipboard
        {"\x1b[2J\x1b[3J\x1b[H", "?[2J?[3J?[H"},                          // wipe the screen
        {"\x1b[31mvermelho", "?[31mvermelho"},                            // colour never reset
        {"ab\x08\x08" "cd", "ab??cd"},                                    // backspaces
        {"x\x7fy", "x?y"},                                                // DEL
        {"\xc2\x9b" "31m", "?31m"},                                       // CSI as UTF-8 C1
        {"\xc2\x85" "fim", "?fim"},                                       // NEL
        {"\x01\x1f", "??"},
        {"Jo\xc3\xa3o", "Jo\xc3\xa3o"},                                   // valid UTF-8 stays
        {"Zo\xc3\xab", "Zo\xc3\xab"},
        {"\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7", "\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80", "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80"},
        {"\x9b" "2J\x9d" "0;x\x9c", "?2J?0;x?"},                               // raw 8-bit CSI, OSC, ST
        {"\xe2\x80\xae" "0001", "?0001"},                                 // right-to-left override
        {"ana\xc2\xa0|\xc2\xa0" "9999", "ana?|?9999"},                       // no-break spaces
        {"\xe2\x80\x8b", "?"},                                             // zero-width space alone
        {"S\xe3o\xe7", "S?o?"},                                         // not UTF-8: a code page's bytes
        {"\xc0\xaf\xed\xa0\x80\xf8", "??????"},                              // overlong, surrogate, F8
    };
    // clang-format on
    std::string ficheiro, linhas;
    int posicao = 1;
    auto juntar = [&](const std::string& nome, const std::string& visto) {
        ficheiro += nome + " " + std::to_string(posicao * 10) + "\n";
        linhas += apoio::linhaDaTabela(posicao, visto, std::to_string(posicao * 10));
        ++posicao;
    };
    for (const auto& n : nomes) juntar(n.nome, n.visto);
    for (int c1 = 0x80; c1 <= 0x9F; ++c1) juntar("c1\xc2" + std::string(1, static_cast<char>(c1)) + "x", "c1?x");
    apoio::escreverFicheiro(scores(), ficheiro);

    // A name typed with ESC in it is saved as typed and listed like the others.
    const std::string digitado = "\x1b[1mana";
    const apoio::Execucao e = jogar("2\n1\n" + cinquentaTiros() + digitado + "\n2\n0\n");
    const std::string p = pontuacaoFinal(e.saida);
    EXPECT_NE(e.saida.find(CABECALHO + linhas + MENU), std::string::npos);
    EXPECT_NE(e.saida.find(CABECALHO + linhas + apoio::linhaDaTabela(posicao, "?[1mana", p) + SAI),
              std::string::npos);
    for (char c : e.saida)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
            << "control byte " << static_cast<int>(static_cast<unsigned char>(c)) << " shown";
    EXPECT_EQ(apoio::lerFicheiro(scores()), ficheiro + digitado + " " + p + "\n");
}

// ------------------------------------------- score files that are not files

TEST_F(Hostil, FicheiroQueNaoEFicheiroNaoEsperaNemELido) {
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

// Each of the kernel's own file systems, as statfs names it. Most cannot be
// mounted here, so a preload makes an ordinary file seem to sit on each in
// turn: once as the name is looked at, once only as the opened file is.
TEST_F(Hostil, FicheiroDeCadaSistemaDoNucleoNaoEUsado) {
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

// An errno left behind by an earlier failure, then a call that succeeds:
// only a call that failed may be asked why.
TEST_F(Hostil, ErroQueFicouDeAntesNaoEnganaOJogo) {
    const std::string antes = "ana 300\n";
    // The listing cannot read the file (EACCES: its third open, after the
    // working folder and the look at the name); the save's read-write open
    // then works, and its torn line is cut back, as only an opening that
    // can read the file's end may do.
    apoio::escreverFicheiro(scores(), antes);
    const apoio::Execucao cortada =
        apoio::executarComLimite(pasta.caminho(), "2\n1\n" + cinquentaTiros() + "zeca\n0\n",
                                 static_cast<long long>(antes.size()) + 3, true, 10,
                                 apoio::comInjetor({"FALHA=open:3:EACCES"}));
    EXPECT_NE(cortada.saida.find(SEM_PONTUACOES), std::string::npos);
    EXPECT_NE(cortada.saida.find(PEDE_NOME + ERRO_FICHEIRO), std::string::npos);
    EXPECT_EQ(apoio::lerFicheiro(scores()), antes) << "opened again write-only, and the torn line stayed";

    // Standard input said EAGAIN, or EINTR, once; then every write to the
    // output takes nothing. The game gives the output up rather than wait
    // on it, or try it again, for ever.
    for (const char* qual : {"zero", "zerointr"}) {
        apoio::escreverFicheiro(scores(), antes);
        const apoio::Execucao calada = apoio::executarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n0\n", 10,
                                                           apoio::comInjetor({std::string("SAIDA=") + qual}));
        EXPECT_TRUE(calada.acabou) << qual << ": waited for an output that takes nothing";
        EXPECT_EQ(calada.estado, 0) << qual;
        EXPECT_TRUE(std::regex_match(apoio::lerFicheiro(scores()), std::regex("ana 300\nzeca (0|\\d+00)\n")))
            << qual << ": " << apoio::lerFicheiro(scores());
    }
}

// Every save syncs the folder that holds the name, whoever made the file and
// whenever: an editor may have just renamed a new file into place. A
// folder the player cannot read has its whole file system synced instead.
TEST_F(Hostil, CadaGravacaoSincronizaOSeuNome) {
    const struct {
        const char* descricao;
        std::optional<std::string> antes;
        const char* falha;     // QUIMBERLOSTAN_INJETOR_FALHA
        int pastas, sistemas;  // folder syncs, file-system syncs
    } casos[] = {
        {"no file: the save makes it", std::nullopt, "", 1, 0},
        {"an empty file another game made", "", "", 1, 0},
        {"a file with lines", "ana 300\n", "", 1, 0},
        // The game's first open is the working folder's, at start-up.
        {"a folder that cannot be read", "ana 300\n", "open:1:EACCES", 0, 1},
    };
    apoio::PastaTemporaria marcas;
    for (const auto& caso : casos) {
        fs::remove(scores());
        if (caso.antes) apoio::escreverFicheiro(scores(), *caso.antes);
        const fs::path registo = marcas.caminho() / "registo";
        fs::remove(registo);
        const apoio::Execucao gravada =
            apoio::executarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "ze\n0\n", 10,
                                apoio::comInjetor({"REGISTO=" + registo.string(), std::string("FALHA=") + caso.falha}));
        EXPECT_TRUE(terminaCom(gravada.saida, PEDE_NOME + GRAVADA + SAI)) << caso.descricao;
        const std::string chamadas = apoio::lerFicheiro(registo);
        EXPECT_EQ(apoio::contar(chamadas, "\nfsync "), caso.pastas) << caso.descricao;
        EXPECT_EQ(apoio::contar(chamadas, "\nsyncfs "), caso.sistemas) << caso.descricao;
    }
}

// A session that meets a file it must not use, again and again, keeps no
// descriptor of it open: with room for a few descriptors only, the file it
// may use at last is still listed and saved.
TEST_F(Hostil, FicheiroRecusadoNaoFicaAberto) {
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

// Links the player made, as many as the game follows, each relative to its
// own folder, one folder deeper each; one more and the name is refused.
TEST_F(Hostil, CadeiaDeLigacoesAteAoLimite) {
    const struct {
        int ligacoes;
        bool existe;  // the file at the end of the chain, before the save
    } casos[] = {{3, false}, {7, false}, {8, true}, {9, true}};
    for (const auto& caso : casos) {
        apoio::PastaTemporaria aqui;
        // Link i lives in folder i and leads to "s/l", link i+1 in the
        // folder below: only a path joined to each link's own folder finds it.
        fs::path pastaDaLigacao = aqui.caminho();
        for (int i = 0; i < caso.ligacoes; ++i) {
            const bool ultima = i + 1 == caso.ligacoes;
            fs::create_symlink(ultima ? "s/pontos" : "s/l", pastaDaLigacao / (i == 0 ? "scores.txt" : "l"));
            pastaDaLigacao /= "s";
            fs::create_directory(pastaDaLigacao);
        }
        const fs::path pontos = pastaDaLigacao / "pontos";
        const std::string antes = caso.existe ? "ana 300\n" : "";
        if (caso.existe) apoio::escreverFicheiro(pontos, antes);
        const apoio::Execucao e = apoio::executarJogo(aqui.caminho(), "2\n1\n" + cinquentaTiros() + "rui\n0\n", 10);
        const std::string como = std::to_string(caso.ligacoes) + " links";
        if (caso.ligacoes <= 8) {
            EXPECT_EQ(e.saida.rfind(MENU + (caso.existe ? CABECALHO + apoio::linhaDaTabela(1, "ana", "300") : SEM_PONTUACOES), 0), 0u)
                << como;
            EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI)) << como;
            EXPECT_EQ(apoio::lerFicheiro(pontos), antes + "rui " + pontuacaoFinal(e.saida) + "\n") << como;
        } else {
            EXPECT_EQ(e.saida.rfind(MENU + SEM_PONTUACOES, 0), 0u) << como;
            EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI)) << como;
            EXPECT_EQ(apoio::lerFicheiro(pontos), antes) << como;
        }
    }
}

// A file made through a link in a folder with a long name, up to the
// longest a link's target may have (4,088 bytes and "/pontos": 4,095, the
// most a path may hold): saved, and its folder synced.
TEST_F(Hostil, FicheiroNovoNumaPastaDeNomeLongo) {
    apoio::PastaTemporaria marcas;
    for (const std::size_t comprimento : {255u, 256u, 1000u, 4088u}) {
        apoio::PastaTemporaria aqui;
        fs::path longa = aqui.caminho();
        ASSERT_LT(longa.string().size() + 2, 255u);
        // Folders of 200 bytes, then one of what is left.
        while (longa.string().size() + 1 + 250 < comprimento) {
            longa /= std::string(200, 'p');
            fs::create_directory(longa);
        }
        longa /= std::string(comprimento - longa.string().size() - 1, 'q');
        fs::create_directory(longa);
        ASSERT_EQ(longa.string().size(), comprimento);
        fs::remove(scores());
        fs::create_symlink(longa / "pontos", scores());
        const fs::path marca = marcas.caminho() / ("pasta" + std::to_string(comprimento));
        const apoio::Ambiente ambiente = apoio::comInjetor({"REGISTO=" + marca.string()});
        const apoio::Execucao e = apoio::executarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 10, ambiente);
        EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI)) << comprimento;
        EXPECT_EQ(apoio::lerFicheiro(longa / "pontos"), "rui " + pontuacaoFinal(e.saida) + "\n") << comprimento;
        EXPECT_EQ(apoio::contar(apoio::lerFicheiro(marca), "\nfsync "), 1) << comprimento << ": its folder was not synced";
    }
}

// fstat fails on the opened score file, as NFS says ESTALE once its server
// has lost the file: nothing is known of it, so it is neither listed nor
// written.
TEST_F(Hostil, FicheiroQueFstatNaoConheceNaoEUsado) {
    const std::string antes = "ana 300\n";
    apoio::escreverFicheiro(scores(), antes);
    const apoio::Ambiente ambiente = apoio::comInjetor({"FALHA=fstat:*:ESTALE"});
    const apoio::Execucao e =
        apoio::executarJogo(pasta.caminho(), "2\n1\n" + cinquentaTiros() + "rui\n0\n", 10, ambiente);
    EXPECT_EQ(e.saida.rfind(MENU + SEM_PONTUACOES, 0), 0u);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI));
    EXPECT_EQ(apoio::lerFicheiro(scores()), antes);
}

TEST_F(Hostil, FifoNuncaEAberto) {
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

TEST_F(Hostil, ErroDeLeituraNoFicheiroNaoEsperaNemCola) {
    // A disk that fails every read of scores.txt: the listing ends as at the
    // end of the file, and a save, unable to see the last byte, separates
    // its line from whatever is there with a line break.
    apoio::escreverFicheiro(scores(), "ana 300\nrui 1");
    const apoio::Ambiente erro = apoio::comInjetor({"FALHA=read:*:EIO,pread:*:EIO"});
    const apoio::Execucao e =
        apoio::executarJogo(pasta.caminho(), "2\n1\n" + cinquentaTiros() + "zeca\n0\n", 10, erro);
    EXPECT_TRUE(e.acabou) << "a read error made the game wait";
    EXPECT_EQ(e.saida.rfind(MENU + CABECALHO + MENU, 0), 0u);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + SAI));
    EXPECT_EQ(apoio::lerFicheiro(scores()), "ana 300\nrui 1\nzeca " + pontuacaoFinal(e.saida) + "\n");
}

TEST_F(Hostil, GravacaoQueODiscoNaoConfirmaFalhaENaoFica) {
    // The disk took the write but will not say the bytes are safe: the
    // player is told the save failed, and the line is taken back.
    const struct {
        const char* descricao;
        std::string antes;
    } casos[] = {
        {"ending in a line break", "ana 300\nrui 1\n"},
        {"ending short of one", "ana 300\nrui 1"},
        {"empty", ""},
    };
    const apoio::Ambiente erro = apoio::comInjetor({"FALHA=fdatasync:*:EIO"});
    for (const auto& caso : casos) {
        apoio::escreverFicheiro(scores(), caso.antes);
        const apoio::Execucao e =
            apoio::executarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n0\n", 10, erro);
        EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI)) << caso.descricao;
        EXPECT_EQ(apoio::lerFicheiro(scores()), caso.antes) << caso.descricao;
    }
}

TEST_F(Hostil, PastaQueNaoSeSincronizaNaoFalhaAGravacao) {
    // Some file systems cannot sync a folder; the file's own bytes are safe,
    // so the first save, which makes the file, still succeeds. The EINVAL
    // that refusal leaves behind says nothing of the locks that follow: the
    // next save and the listing have theirs at once.
    const apoio::Ambiente erro = apoio::comInjetor({"FALHA=fsync:*:EINVAL"});
    const auto inicio = std::chrono::steady_clock::now();
    const apoio::Execucao e = apoio::executarJogo(
        pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n1\n" + cinquentaTiros() + "rui\n2\n0\n", 10, erro);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2)) << "waited for its own lock";
    EXPECT_EQ(apoio::contar(e.saida, PEDE_NOME + GRAVADA), 2);
    std::smatch m;
    const std::string ficheiro = apoio::lerFicheiro(scores());
    ASSERT_TRUE(std::regex_match(ficheiro, m, std::regex("zeca (\\d+)\nrui (\\d+)\n"))) << ficheiro;
    EXPECT_TRUE(terminaCom(e.saida, CABECALHO + apoio::linhaDaTabela(1, "zeca", m[1].str()) + apoio::linhaDaTabela(2, "rui", m[2].str()) + SAI));
}

// An output that takes one byte a write, as a slow device may: every byte
// of the dialogue still arrives.
TEST_F(Hostil, SaidaQueAceitaUmByteDeCadaVez) {
    const apoio::Ambiente ambiente = apoio::comInjetor({"SAIDA=umbyte"});
    const std::string entrada = "3\n1\n" + cinquentaTiros() + "rui\n2\n0\n";
    const apoio::Execucao aos = apoio::executarJogo(pasta.caminho(), entrada, 20, ambiente);
    fs::remove(scores());
    const apoio::Execucao inteira = apoio::executarJogo(pasta.caminho(), entrada, 20);
    EXPECT_EQ(aos.estado, 0);
    EXPECT_EQ(aos.saida, inteira.saida);
}

TEST_F(Hostil, FicheirosDoNucleoNaoSaoFicheiros) {
    // Kernel files look regular to stat. A save into /proc/self/comm would
    // rename the game's own process; a listing of /proc/kmsg would wait for
    // ever and consume the kernel's log. Only harmless ones are tried here.
    const struct {
        const char* alvo;
        bool gravar;  // a save, or a listing
    } casos[] = {
        {"/proc/self/comm", true},
        {"/proc/self/status", false},
        {"/proc/self/comm", false},
        {"/sys/kernel/uevent_seqnum", false},
    };
    for (const auto& caso : casos) {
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
}

// ------------------------------------------------ what a crash leaves behind

namespace {

// Writes bytes at an offset of the file, leaving a hole before them.
void escreverEm(const fs::path& ficheiro, long long posicao, const std::string& bytes) {
    const int d = open(ficheiro.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(d, 0) << ficheiro;
    EXPECT_EQ(pwrite(d, bytes.data(), bytes.size(), posicao), static_cast<ssize_t>(bytes.size()));
    close(d);
}

// The rows of the table for the entries given ("name score" each), numbered from 1.
std::string linhas(const std::vector<std::string>& entradas) {
    std::string texto;
    for (const std::string& entrada : entradas) texto += entrada + "\n";
    return apoio::linhasDaTabela(texto);
}

}  // namespace

TEST_F(Hostil, EstadosQueUmCorteDeixaListamTudoEAGravacaoSeguinteSeSepara) {
    // After a power cut a file system may keep a file's new length but not
    // its bytes, which then read as zeros; or keep nothing; or leave a hole.
    // Each state lists what survived, and the next save is listed after it.
    auto zeros = [](std::size_t n) { return std::string(n, '\0'); };
    const struct {
        const char* estado;
        std::optional<std::string> conteudo;  // no file at all
        std::vector<std::string> antes;       // the rows listed before the save
    } casos[] = {
        {"no file", std::nullopt, {}},
        {"empty", "", {}},
        {"zeros only", zeros(4096), {}},
        {"a line, then 12 zeros", "ana 300\n" + zeros(12), {"ana 300"}},
        {"a line, then a page of zeros", "ana 300\n" + zeros(4096), {"ana 300"}},
        {"a line, then zeros to the read buffer's end", "ana 300\n" + zeros(16384 - 8), {"ana 300"}},
        {"a line, then zeros one past it", "ana 300\n" + zeros(16384 - 7), {"ana 300"}},
        {"a line, then a MiB of zeros", "ana 300\n" + zeros(1 << 20), {"ana 300"}},
        {"a torn score, then zeros", "ana 300\nbia 3" + zeros(600), {"ana 300", "bia 3"}},
        {"zeros, then lines", zeros(20000) + "ana 300\nrui 1\n", {"ana 300", "rui 1"}},
        {"lines between zeros", "ana 300\n" + zeros(4096) + "bia 7\n" + zeros(40000), {"ana 300", "bia 7"}},
    };
    for (const auto& caso : casos) {
        std::error_code nada;
        fs::remove(scores(), nada);
        if (caso.conteudo) apoio::escreverFicheiro(scores(), *caso.conteudo);
        const apoio::Execucao e = apoio::executarJogo(
            pasta.caminho(), "2\n1\n" + apoio::tirosFalhados(7) + "zed\n2\n0\n", 10, apoio::comHoraFixa(7));
        const std::string antes = caso.conteudo ? CABECALHO + linhas(caso.antes) : SEM_PONTUACOES;
        std::vector<std::string> depois = caso.antes;
        depois.push_back("zed 0");
        EXPECT_EQ(e.saida.substr(MENU.size(), antes.size()), antes) << caso.estado;
        EXPECT_TRUE(terminaCom(e.saida, GRAVADA + MENU + CABECALHO + linhas(depois) + SAI)) << caso.estado;
        // The saved line stands on a line of its own, after whatever was there.
        EXPECT_TRUE(terminaCom(apoio::lerFicheiro(scores()), (caso.conteudo && !caso.conteudo->empty() &&
                                                                      caso.conteudo->back() != '\n'
                                                                  ? "\n"
                                                                  : "") +
                                                                 std::string("zed 0\n")))
            << caso.estado;
    }
}

TEST_F(Hostil, BuracosDeFicheirosEsparsosSaltamSeSemSeremLidos) {
    // A hole reads as zeros; tens of GiB of them must not be read through,
    // before, between or after the entries.
    const long long GiB = 1LL << 30;
    const struct {
        const char* descricao;
        std::vector<std::pair<long long, std::string>> pedacos;  // offset, bytes
        long long tamanho;                                       // the length, holes to the end
        std::string linhas;
    } casos[] = {
        {"a hole after the entries", {{0, "ana 300\n"}}, 64 * GiB, apoio::linhaDaTabela(1, "ana", "300")},
        {"a hole between entries", {{0, "ana 5\n"}, {64 * GiB, "bia 7\n"}}, 0, apoio::linhaDaTabela(1, "ana", "5") + apoio::linhaDaTabela(2, "bia", "7")},
        {"a hole before the entries", {{80 * GiB, "ana 5\nbia 7\n"}}, 0, apoio::linhaDaTabela(1, "ana", "5") + apoio::linhaDaTabela(2, "bia", "7")},
        {"a name cut by a hole", {{0, "ana 5\nbi"}, {64 * GiB, "a 7\n"}}, 0, apoio::linhaDaTabela(1, "ana", "5")},
        {"only a hole", {}, 64 * GiB, ""},
    };
    for (const auto& caso : casos) {
        std::error_code nada;
        fs::remove(scores(), nada);
        apoio::escreverFicheiro(scores(), "");
        for (const auto& [onde, bytes] : caso.pedacos) escreverEm(scores(), onde, bytes);
        if (caso.tamanho > 0) fs::resize_file(scores(), static_cast<std::uintmax_t>(caso.tamanho));
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(jogar("2\n0\n").saida, MENU + CABECALHO + caso.linhas + SAI) << caso.descricao;
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2)) << caso.descricao;
    }
}

TEST_F(Hostil, FicheiroParaAlemDeDoisEQuatroGiBListaEGuarda) {
    // Past what a 32-bit offset holds, signed and unsigned: the entries at
    // either end list, and the save lands after the last.
    const long long GiB = 1LL << 30;
    for (const long long onde : {2 * GiB + 10, 4 * GiB + 10}) {
        std::error_code nada;
        fs::remove(scores(), nada);
        apoio::escreverFicheiro(scores(), "ana 5\n");
        escreverEm(scores(), onde, "bia 7\n");
        // Under a file-size limit above the file, not the tests' usual one.
        const apoio::Execucao e = apoio::executarPreparado(
            pasta.caminho(), {}, "2\n1\n" + apoio::tirosFalhados(7) + "zed\n2\n0\n", 10, apoio::comHoraFixa(7), [] {
                const rlimit r{static_cast<rlim_t>(8 * (1LL << 30)), RLIM_INFINITY};
                return setrlimit(RLIMIT_FSIZE, &r) == 0;
            });
        const std::string antes = CABECALHO + linhas({"ana 5", "bia 7"});
        EXPECT_EQ(e.saida.substr(MENU.size(), antes.size()), antes) << onde;
        EXPECT_TRUE(terminaCom(e.saida, GRAVADA + MENU + CABECALHO + linhas({"ana 5", "bia 7", "zed 0"}) + SAI))
            << onde << ": " << e.saida.substr(e.saida.size() - std::min<std::size_t>(e.saida.size(), 600));
        EXPECT_EQ(fs::file_size(scores()), static_cast<std::uintmax_t>(onde) + 12) << onde;
    }
}

TEST(HostilEsparso, FicheiroDeQuatroEiBListaDeImediato) {
    // Only some file systems hold a file this long (tmpfs, btrfs, XFS): the
    // test uses the first such folder it finds.
    const long long QUATRO_EIB = 4LL << 60;
    for (const char* base : {"", "/dev/shm"}) {
        if (*base != '\0' && !fs::is_directory(base)) continue;
        const auto pasta = *base == '\0' ? std::make_unique<apoio::PastaTemporaria>()
                                         : std::make_unique<apoio::PastaTemporaria>(base);
        const fs::path aqui = pasta->caminho();
        const fs::path ficheiro = aqui / "scores.txt";
        apoio::escreverFicheiro(ficheiro, "ana 5\n");
        const bool cabe = truncate(ficheiro.c_str(), QUATRO_EIB) == 0;
        if (cabe) {
            escreverEm(ficheiro, 1LL << 50, "bia 7\n");
            const auto inicio = std::chrono::steady_clock::now();
            const apoio::Execucao e = apoio::executarJogo(aqui, "2\n0\n", 10);
            EXPECT_EQ(e.saida, MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "5") + apoio::linhaDaTabela(2, "bia", "7") + SAI) << aqui;
            EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));
        }
        if (cabe) return;
    }
    GTEST_SKIP() << "no folder here holds a file of 4 EiB";
}

#ifndef QUIMBERLOSTAN_SANITIZADO  // the sanitizers' run-time needs more stack than this
TEST_F(Hostil, ListagemEGravacaoComPilhaPequena) {
    // As "ulimit -s 32": the game needs little stack of its own (the elf test
    // checks that no frame holds 4 KiB). Below 20 KiB or so the dynamic
    // loader itself runs out, by chance, with the stack's random offset.
    apoio::escreverFicheiro(scores(), "ana 300\nrui 1\n");
    const apoio::Execucao e = apoio::executarPreparado(pasta.caminho(), {}, "2\n1\n" + cinquentaTiros() + "bia\n2\n0\n",
                                                       10, {}, [] {
                                                           const rlimit r{32 * 1024, 32 * 1024};
                                                           return setrlimit(RLIMIT_STACK, &r) == 0;
                                                       });
    EXPECT_TRUE(e.acabou);
    EXPECT_EQ(e.estado, 0) << "killed by a signal?";
    EXPECT_TRUE(terminaCom(e.saida, CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1") +
                                        apoio::linhaDaTabela(3, "bia", pontuacaoFinal(e.saida)) + SAI));
}
#endif

TEST_F(Hostil, LigacaoParaFicheiroNoutraPastaContinuaAFuncionar) {
    apoio::PastaTemporaria outra;
    const fs::path verdadeiro = outra.caminho() / "pontos";
    apoio::escreverFicheiro(verdadeiro, "ana 300\n");
    fs::create_symlink(verdadeiro, scores());
    const apoio::Execucao e = jogar("2\n1\n" + cinquentaTiros() + "rui\n2\n0\n");
    const std::string p = pontuacaoFinal(e.saida);
    EXPECT_NE(e.saida.find(CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + MENU), std::string::npos);
    EXPECT_TRUE(terminaCom(e.saida, CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", p) + SAI));
    EXPECT_EQ(apoio::lerFicheiro(verdadeiro), "ana 300\nrui " + p + "\n");
    EXPECT_TRUE(fs::is_symlink(scores()));
}

// ------------------------------------------------ saves that do not fit

TEST_F(Hostil, PrimeiraGravacaoCortadaNaoDeixaNadaNumFicheiroNovo) {
    for (long long limite : {1LL, 3LL, 6LL}) {
        fs::remove(scores());
        const apoio::Execucao e =
            apoio::executarComLimite(pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n0\n", limite, true, 20);
        EXPECT_EQ(e.estado, 0) << limite;
        EXPECT_NE(e.saida.find(PEDE_NOME + ERRO_FICHEIRO + SAI), std::string::npos) << limite;
        EXPECT_TRUE(!fs::exists(scores()) || apoio::lerFicheiro(scores()).empty())
            << limite << ": '" << apoio::lerFicheiro(scores()) << "' left behind";
    }
}

TEST_F(Hostil, GravacaoQueNaoCabeDeixaOFicheiroComoEstava) {
    for (const std::string antes : {"ana 300\nrui 1\n", "ana 300\nrui 1"}) {
        const long long tamanho = static_cast<long long>(antes.size());
        for (long long folga : {0LL, 1LL, 3LL}) {
            for (bool ignorar : {false, true}) {
                const std::string caso = std::to_string(antes.size()) + " bytes, limit +" +
                                         std::to_string(folga) +
                                         (ignorar ? ", SIGXFSZ ignored" : ", SIGXFSZ default");
                apoio::escreverFicheiro(scores(), antes);
                const apoio::Execucao e = apoio::executarComLimite(
                    pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n2\n0\n", tamanho + folga,
                    ignorar, 20);
                EXPECT_TRUE(e.acabou) << caso;
                EXPECT_EQ(e.estado, 0) << caso;
                EXPECT_NE(e.saida.find(PEDE_NOME + ERRO_FICHEIRO + MENU), std::string::npos) << caso;
                EXPECT_EQ(apoio::lerFicheiro(scores()), antes) << caso << ": file changed";
            }
        }
    }
}

// ---------------------------------------------------- names cut in two

TEST_F(Hostil, NomeCortadoNuncaFicaComMeioCaractere) {
    std::string a25, a24;
    for (int i = 0; i < 25; ++i) a25 += "\xc3\xa3";
    for (int i = 0; i < 24; ++i) a24 += "\xc3\xa3";
    const std::string letras45(45, 'l'), letras46(46, 'l'), letras47(47, 'l'), letras48(48, 'l');
    const struct {
        const char* descricao;
        std::string digitado, gravado, visto;
    } casos[] = {
        {"25 x a-tilde, 50 bytes", a25, a24, a24},
        {"48 letters and an a-tilde", letras48 + "\xc3\xa3", letras48, letras48},
        {"47 letters and a 4-byte character", letras47 + "\xf0\x9f\x98\x80", letras47, letras47},
        {"47 letters and an a-tilde fit: not cut", letras47 + "\xc3\xa3", letras47 + "\xc3\xa3",
         letras47 + "\xc3\xa3"},
        {"46 letters and a 3-byte character fit", letras46 + "\xe6\x97\xa5", letras46 + "\xe6\x97\xa5",
         letras46 + "\xe6\x97\xa5"},
        {"48 letters and a 3-byte character", letras48 + "\xe6\x97\xa5", letras48, letras48},
        {"47 letters and a 3-byte character", letras47 + "\xe6\x97\xa5", letras47, letras47},
        {"45 letters and a 4-byte character fit", letras45 + "\xf0\x9f\x98\x80",
         letras45 + "\xf0\x9f\x98\x80", letras45 + "\xf0\x9f\x98\x80"},
        {"46 letters and a 4-byte character", letras46 + "\xf0\x9f\x98\x80", letras46, letras46},
        {"48 letters and a 4-byte character", letras48 + "\xf0\x9f\x98\x80", letras48, letras48},
        {"an 8-bit code page is cut at 49 bytes", std::string(60, '\xe3'), std::string(49, '\xe3'),
         std::string(49, '?')},
        // Malformed UTF-8 at the cut: C1 begins no character, so nothing
        // before the cut is taken for half of one.
        {"48 letters, then C1 80", letras48 + "\xc1\x80", letras48 + "\xc1", letras48 + "?"},
        {"46 letters, a 3-byte character, then a stray continuation byte", letras46 + "\xe6\x97\xa5\x80",
         letras46 + "\xe6\x97\xa5", letras46 + "\xe6\x97\xa5"},
        {"47 letters, an a-tilde, then a stray continuation byte", letras47 + "\xc3\xa3\x80",
         letras47 + "\xc3\xa3", letras47 + "\xc3\xa3"},
    };
    for (const auto& caso : casos) {
        fs::remove(scores());
        const apoio::Execucao e = jogar("1\n" + cinquentaTiros() + caso.digitado + "\n2\n0\n");
        const std::string p = pontuacaoFinal(e.saida);
        EXPECT_EQ(apoio::lerFicheiro(scores()), caso.gravado + " " + p + "\n") << caso.descricao;
        EXPECT_TRUE(terminaCom(e.saida, CABECALHO + apoio::linhaDaTabela(1, caso.visto, p) + SAI))
            << caso.descricao;

        // The same name through a pipe, with reads that end at bytes 47, 48
        // and 49: the character at the cut arrives split across reads.
        fs::remove(scores());
        const std::string& d = caso.digitado;
        const std::vector<std::string> pedacos = {{"1\n" + cinquentaTiros() + d.substr(0, 47)},
                                                  {d.substr(47, 1)},
                                                  {d.substr(48, 1)},
                                                  {d.substr(49) + "\n0\n"}};
        const apoio::Execucao pipe = apoio::executarPorPipe(pasta.caminho(), pedacos, 20);
        EXPECT_EQ(pipe.estado, 0) << caso.descricao;
        EXPECT_EQ(apoio::lerFicheiro(scores()), caso.gravado + " " + pontuacaoFinal(pipe.saida) + "\n")
            << caso.descricao << ", through a pipe byte by byte";
    }

    // A long UTF-8 name already in the file is cut the same way for the table.
    std::string a30;
    for (int i = 0; i < 30; ++i) a30 += "\xc3\xa3";
    apoio::escreverFicheiro(scores(), a30 + " 5\nbia 7\n");
    EXPECT_EQ(jogar("2\n0\n").saida,
              MENU + CABECALHO + apoio::linhaDaTabela(1, a24, "5") + apoio::linhaDaTabela(2, "bia", "7") + SAI);
}

// ------------------------------------------- an ordinary player's rights

// A copy of the game that an ordinary user may run, whatever the folder it
// was built in allows.
fs::path jogoAoAlcanceDeTodos(const fs::path& pasta) {
    fs::permissions(pasta, apoio::PARA_TODOS_LEREM);
    return apoio::copiarJogo(pasta);
}

// Runs the copy as an ordinary user: as nobody when the tests run as root.
apoio::Execucao jogarSemPrivilegios(const fs::path& pasta, const fs::path& jogo, const std::string& entrada) {
    return apoio::executarPreparado(pasta, {jogo.string()}, entrada, 10, {}, apoio::largarPrivilegios);
}

// The clone and TMPDIR may both sit in a folder closed to others (a home
// folder is 0700): the copy of the game and the folder it plays in are made
// where an ordinary user can reach them.
class AoAlcanceDeTodos : public testing::Test {
protected:
    apoio::PastaTemporaria programa{apoio::baseAoAlcanceDeTodos()};
    apoio::PastaTemporaria pasta{apoio::baseAoAlcanceDeTodos()};
    fs::path scores() const { return pasta.caminho() / "scores.txt"; }
};

TEST_F(AoAlcanceDeTodos, FicheiroSoDeEscritaSemQuebraFinalGanhaUmaQuebraAntes) {
    // The game cannot read the last byte back, so it cannot know the file
    // ends without a line break: it writes one first, rather than glue its
    // line to "rui 1".
    const fs::path jogo = jogoAoAlcanceDeTodos(programa.caminho());
    fs::permissions(pasta.caminho(), apoio::PARA_TODOS_LEREM);
    apoio::escreverFicheiro(scores(), "ana 300\nrui 1");
    fs::permissions(scores(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    const apoio::Execucao e = jogarSemPrivilegios(pasta.caminho(), jogo, "1\n" + cinquentaTiros() + "zeca\n2\n0\n");
    EXPECT_EQ(e.estado, 0);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + GRAVADA + MENU + SEM_PONTUACOES + SAI))
        << e.saida.substr(e.saida.size() > 400 ? e.saida.size() - 400 : 0);
    EXPECT_EQ(apoio::lerFicheiro(scores()), "ana 300\nrui 1\nzeca " + pontuacaoFinal(e.saida) + "\n");
}

TEST_F(AoAlcanceDeTodos, PastaOndeNaoSePodeEscreverDaErro) {
    const fs::path jogo = jogoAoAlcanceDeTodos(programa.caminho());
    fs::permissions(pasta.caminho(), apoio::PARA_TODOS_LEREM);
    const apoio::Execucao e = jogarSemPrivilegios(pasta.caminho(), jogo, "1\n" + cinquentaTiros() + "zeca\n2\n0\n");
    EXPECT_EQ(e.estado, 0);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + MENU + SEM_PONTUACOES + SAI));
    EXPECT_FALSE(fs::exists(scores()));
}

// ------------------------------------------------ output that goes away

TEST_F(Hostil, SaidaQueFechaAMeioDaPartidaNaoPerdeAPartida) {
    // As "| head -c 2000": the reader goes after 2000 bytes, and the rest of
    // the match is typed line by line after that.
    std::vector<std::string> pedacos{{"1\n"}};
    std::istringstream linhas(cinquentaTiros() + "zeca\n0\n");
    for (std::string linha; std::getline(linhas, linha);) pedacos.push_back({linha + "\n"});
    const apoio::Execucao e = apoio::executarComSaidaQueFecha(pasta.caminho(), pedacos, 2000, 30);
    EXPECT_TRUE(e.acabou);
    EXPECT_EQ(e.estado, 0) << "not killed by SIGPIPE";
    EXPECT_EQ(e.saida.rfind(MENU, 0), 0u);
    EXPECT_TRUE(std::regex_match(apoio::lerFicheiro(scores()), std::regex("zeca (0|\\d+00)\n")))
        << apoio::lerFicheiro(scores());
}

TEST_F(Hostil, SaidaEmDevFullNaoPerdeAPartida) {
    const apoio::Execucao e = apoio::executarPreparado(pasta.caminho(), {}, "1\n" + cinquentaTiros() + "zeca\n0\n",
                                                       10, {}, [] {
                                                           const int cheio = open("/dev/full", O_WRONLY);
                                                           return cheio >= 0 && dup2(cheio, 1) == 1;
                                                       });
    EXPECT_TRUE(e.acabou);
    EXPECT_EQ(e.estado, 0);
    EXPECT_TRUE(std::regex_match(apoio::lerFicheiro(scores()), std::regex("zeca (0|\\d+00)\n")));
}

// ------------------------------------------------------ end of the input

TEST_F(Hostil, FimDaEntradaTerminaALinhaDaPergunta) {
    const struct {
        const char* descricao;
        std::string entrada, fim;
    } casos[] = {
        {"at the menu", "3\n", MENU + "\n"},
        {"in a match", "1\n0 0\n", apoio::PEDE_TIRO + "\n"},
        {"in a match, after a refused shot", "1\n0 0\n12 0\n", apoio::PEDE_TIRO + "\n"},
        {"at the name prompt", "1\n" + cinquentaTiros(), PEDE_NOME + "\n"},
    };
    for (const auto& caso : casos) {
        const apoio::Execucao e = jogar(caso.entrada);
        EXPECT_TRUE(terminaCom(e.saida, caso.fim)) << caso.descricao;
        EXPECT_FALSE(fs::exists(scores())) << caso.descricao;
    }
}

}  // namespace
