// The real executable on disks and systems that fail it: errors left from
// before, reads and syncs that fail, folders that cannot be synced, a
// file-size limit, a small stack, and the rights of an ordinary player. What
// the game says of a save is true, and nothing is torn. (Each use of each
// call failed in turn is varrimento_de_falhas_test.cpp.)
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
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
using apoio::pontuacaoFinal;
using apoio::terminaCom;

class Falha : public apoio::NumaPastaNova {};

// An errno left behind by an earlier failure, then a call that succeeds:
// only a call that failed may be asked why.
TEST_F(Falha, ErroQueFicouDeAntesNaoEnganaOJogo) {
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

TEST_F(Falha, ErroDeLeituraNoFicheiroNaoEsperaNemCola) {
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

TEST_F(Falha, GravacaoQueODiscoNaoConfirmaFalhaENaoFica) {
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

// Every save syncs the folder that holds the name, whoever made the file and
// whenever: an editor may have just renamed a new file into place. A
// folder the player cannot read has its whole file system synced instead.
TEST_F(Falha, CadaGravacaoSincronizaOSeuNome) {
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

TEST_F(Falha, PastaQueNaoSeSincronizaNaoFalhaAGravacao) {
    // Some file systems cannot sync a folder; the file's own bytes are safe,
    // so the first save, which makes the file, still succeeds. The EINVAL
    // that refusal leaves behind says nothing of the locks that follow: the
    // next save and the listing have theirs at once, never finding one held.
    apoio::PastaTemporaria notas;
    const fs::path ocupado = notas.caminho() / "ocupado";
    const apoio::Ambiente erro = apoio::comInjetor({"FALHA=fsync:*:EINVAL", "OCUPADO=" + ocupado.string()});
    const apoio::Execucao e = apoio::executarJogo(
        pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n1\n" + cinquentaTiros() + "rui\n2\n0\n", 10, erro);
    EXPECT_FALSE(apoio::notado(ocupado)) << "waited for its own lock";
    EXPECT_EQ(apoio::contar(e.saida, PEDE_NOME + GRAVADA), 2);
    std::smatch m;
    const std::string ficheiro = apoio::lerFicheiro(scores());
    ASSERT_TRUE(std::regex_match(ficheiro, m, std::regex("zeca (\\d+)\nrui (\\d+)\n"))) << ficheiro;
    EXPECT_TRUE(terminaCom(e.saida, CABECALHO + apoio::linhaDaTabela(1, "zeca", m[1].str()) + apoio::linhaDaTabela(2, "rui", m[2].str()) + SAI));
}

TEST_F(Falha, PrimeiraGravacaoCortadaNaoDeixaNadaNumFicheiroNovo) {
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

TEST_F(Falha, GravacaoQueNaoCabeDeixaOFicheiroComoEstava) {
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

#ifndef QUIMBERLOSTAN_SANITIZADO  // the sanitizers' run-time needs more stack than this
TEST_F(Falha, ListagemEGravacaoComPilhaPequena) {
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

TEST_F(AoAlcanceDeTodos, SemLerOCorteNaoLevaALinhaDeOutro) {
    // In a file it may only write, the game cannot read its line back: it
    // takes it back after a failed sync only if the file is as long as it
    // was at the lock plus its write. While its sync is held, another
    // program that does not lock appends a line; the sync then fails, and
    // that line stays, whole, where the game's own could not be taken back.
    const fs::path jogo = jogoAoAlcanceDeTodos(programa.caminho());
    const fs::path injetor = programa.caminho() / apoio::injetor().filename();
    fs::copy_file(apoio::injetor(), injetor);
    fs::permissions(injetor, apoio::PARA_TODOS_LEREM);
    apoio::PastaTemporaria marcas{apoio::baseAoAlcanceDeTodos()};
    fs::permissions(marcas.caminho(), fs::perms::all);
    const fs::path marca = marcas.caminho() / "a-sincronizar";
    fs::permissions(pasta.caminho(), apoio::PARA_TODOS_LEREM);
    apoio::escreverFicheiro(scores(), "ana 300\n");
    fs::permissions(scores(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    apoio::EmCurso emCurso = apoio::iniciarJogo(
        pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n0\n", 20,
        apoio::comInjetor({"PAUSA=fdatasync:1", "FALHA=fdatasync:1:EIO", "MARCA=" + marca.string()}, injetor.string()),
        apoio::largarPrivilegios, {jogo.string()});
    ASSERT_TRUE(apoio::esperarPorNota(marca)) << "the game never synced its line";
    {
        std::ofstream outro(scores(), std::ios::app | std::ios::binary);
        outro << "rui 5\n";
    }
    fs::remove(marca);
    const apoio::Execucao e = apoio::esperarPor(emCurso);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + SAI));
    const std::string agora = apoio::lerFicheiro(scores());
    EXPECT_EQ(agora.rfind("ana 300\n", 0), 0u) << agora;
    EXPECT_TRUE(terminaCom(agora, "\nrui 5\n")) << "the other program's line was cut: " << agora;
}

TEST_F(AoAlcanceDeTodos, PastaOndeNaoSePodeEscreverDaErro) {
    const fs::path jogo = jogoAoAlcanceDeTodos(programa.caminho());
    fs::permissions(pasta.caminho(), apoio::PARA_TODOS_LEREM);
    const apoio::Execucao e = jogarSemPrivilegios(pasta.caminho(), jogo, "1\n" + cinquentaTiros() + "zeca\n2\n0\n");
    EXPECT_EQ(e.estado, 0);
    EXPECT_TRUE(terminaCom(e.saida, PEDE_NOME + ERRO_FICHEIRO + MENU + SEM_PONTUACOES + SAI));
    EXPECT_FALSE(fs::exists(scores()));
}

}  // namespace
