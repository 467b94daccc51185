// One fault in every call: each kind of save (into no file, into a file with
// lines, through the player's link) and a listing is played once with its
// calls recorded, then again once for every use of every call, failed with
// each error a real system gives that call. Whatever the fault, the game
// ends as usual and says one thing of the save, and what it says is true:
// saved, and the new line is in the file once, whole; not saved, and the
// file is as it was (or still not there). The next game lists every line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::CABECALHO;
using apoio::ERRO_FICHEIRO;
using apoio::GRAVADA;
using apoio::MENU;
using apoio::SAI;
using apoio::SEM_PONTUACOES;

// The errors a system gives each call, as the injector names them; CURTA is
// a write that takes only part of the bytes.
const std::map<std::string, std::vector<std::string>>& errosDe() {
    static const std::map<std::string, std::vector<std::string>> erros = {
        {"open", {"EACCES", "EMFILE", "ENFILE", "ENOENT", "ESTALE", "EINTR", "ENOSPC", "EDQUOT", "EIO", "ELOOP", "EPERM", "EROFS"}},
        {"fstat", {"EIO", "ESTALE", "EOVERFLOW", "EACCES"}},
        {"stat", {"EIO", "ESTALE", "EACCES"}},
        {"lstat", {"EIO", "ESTALE", "EACCES"}},
        {"fstatfs", {"EIO", "ESTALE", "ENOSYS"}},
        {"readlinkat", {"EIO", "EACCES", "ESTALE", "EINVAL"}},
        {"fcntl_ofd", {"EINTR", "EAGAIN", "EACCES", "ENOLCK", "EINVAL", "EDEADLK"}},
        {"fcntl", {"EINTR", "EAGAIN", "EACCES", "ENOLCK", "EINVAL", "EDEADLK"}},
        {"read", {"EIO", "EINTR", "ESTALE", "EAGAIN"}},
        {"pread", {"EIO", "EINTR", "ESTALE", "EAGAIN"}},
        {"write", {"EIO", "ENOSPC", "EDQUOT", "EFBIG", "EINTR", "EAGAIN", "CURTA"}},
        {"fdatasync", {"EIO", "ENOSPC", "EDQUOT", "EINVAL", "EINTR", "EROFS"}},
        {"fsync", {"EIO", "ENOSPC", "EDQUOT", "EINVAL", "EINTR", "EROFS"}},
        {"syncfs", {"EIO", "ENOSPC", "EDQUOT", "EINTR"}},
        {"ftruncate", {"EIO", "EINTR", "EPERM", "EFBIG"}},
        {"close", {"EIO", "EINTR", "ENOSPC", "EDQUOT"}},
        {"unlink", {"EACCES", "EBUSY", "EIO", "EPERM"}},
        {"lseek", {"ENXIO", "EINVAL", "EOVERFLOW"}},
    };
    return erros;
}

// A kind of save, or the listing: the folder as it starts, and what is typed.
struct Tipo {
    const char* nome;
    std::optional<std::string> antes;  // scores.txt, or the file its link leads to; none: no file
    bool ligacao;                      // scores.txt is the player's link to alvo.txt
    bool grava;                        // a save; otherwise a listing
};

const Tipo TIPOS[] = {
    {"new file", std::nullopt, false, true},
    {"existing file", "ana 300\nrui 1\n", false, true},
    {"through the player's link", "ana 300\n", true, true},
    {"listing", "ana 300\nrui 1\n", false, false},
};

class Varrimento : public testing::TestWithParam<Tipo> {
protected:
    void preparar() {
        for (const char* nome : {"scores.txt", "alvo.txt"}) fs::remove(pasta.caminho() / nome);
        if (tipo().ligacao) fs::create_symlink("alvo.txt", pasta.caminho() / "scores.txt");
        if (tipo().antes) apoio::escreverFicheiro(ficheiro(), *tipo().antes);
    }

    const Tipo& tipo() const { return GetParam(); }
    fs::path ficheiro() const { return pasta.caminho() / (tipo().ligacao ? "alvo.txt" : "scores.txt"); }
    std::optional<std::string> conteudo() const {
        if (!fs::exists(ficheiro())) return std::nullopt;
        return apoio::lerFicheiro(ficheiro());
    }

    std::string entrada() const { return tipo().grava ? "1\n" + apoio::cinquentaTiros() + "ze\n0\n" : "2\n0\n"; }

    apoio::Execucao jogar(const apoio::Ambiente& ambiente) {
        return apoio::executarJogo(pasta.caminho(), entrada(), 20, ambiente);
    }

    // What a clean game lists for the file as it is now.
    std::string listagem() const {
        const std::optional<std::string> agora = conteudo();
        return agora ? CABECALHO + apoio::linhasDaTabela(*agora) : SEM_PONTUACOES;
    }

    apoio::PastaTemporaria pasta, marcas;
};

TEST_P(Varrimento, UmaFalhaEmCadaChamada) {
    const fs::path registo = marcas.caminho() / "registo";
    preparar();
    const apoio::Execucao limpa = jogar(apoio::comInjetor({"REGISTO=" + registo.string()}));
    ASSERT_TRUE(limpa.acabou);
    const std::string pontos = apoio::pontuacaoFinal(limpa.saida);
    const std::string linha = "ze " + pontos + "\n";
    const std::vector<apoio::Chamada> chamadas = apoio::chamadasRegistadas(registo);
    ASSERT_FALSE(chamadas.empty());

    int corridas = 0, gravadas = 0, recusadas = 0;
    for (const apoio::Chamada& chamada : chamadas) {
        const auto erros = errosDe().find(chamada.nome);
        ASSERT_NE(erros, errosDe().end()) << "no errors known for " << chamada.nome;
        for (const std::string& erro : erros->second) {
            if (erro == "CURTA" && chamada.nome != "write") continue;
            const std::string falha = chamada.nome + ":" + std::to_string(chamada.uso) + ":" + erro;
            SCOPED_TRACE(std::string(tipo().nome) + ", " + falha);
            preparar();
            const apoio::Execucao e = jogar(apoio::comInjetor({"FALHA=" + falha}));
            ++corridas;
            ASSERT_TRUE(e.acabou);
            EXPECT_EQ(e.estado, 0);
            const std::optional<std::string> depois = conteudo();
            if (tipo().grava) {
                const int ditas = apoio::contar(e.saida, GRAVADA) + apoio::contar(e.saida, ERRO_FICHEIRO);
                EXPECT_EQ(ditas, 1) << "one answer to the save";
                EXPECT_TRUE(apoio::terminaCom(e.saida, GRAVADA + SAI) || apoio::terminaCom(e.saida, ERRO_FICHEIRO + SAI));
                if (apoio::terminaCom(e.saida, GRAVADA + SAI)) {
                    ++gravadas;
                    // A file whose end could not be read gets a line break first.
                    const std::string antes = tipo().antes.value_or("");
                    EXPECT_TRUE(depois == antes + linha || depois == antes + "\n" + linha)
                        << "said saved, and the file holds: " << depois.value_or("(no file)");
                } else {
                    ++recusadas;
                    EXPECT_EQ(depois, tipo().antes) << "said not saved, and the file changed";
                }
            } else {
                EXPECT_EQ(depois, tipo().antes) << "a listing changed the file";
                // A listing cut short shows the rows before the fault, whole.
                const std::string cheia = MENU + listagem() + SAI;
                const bool semFicheiro = e.saida == MENU + SEM_PONTUACOES + SAI;
                const bool prefixo = e.saida.rfind(MENU + CABECALHO, 0) == 0 && apoio::terminaCom(e.saida, SAI) &&
                                     cheia.rfind(e.saida.substr(0, e.saida.size() - SAI.size()), 0) == 0;
                EXPECT_TRUE(semFicheiro || prefixo) << e.saida;
            }
            // The next game, with nothing failing, lists every whole line.
            const apoio::Execucao seguinte = apoio::executarJogo(pasta.caminho(), "2\n0\n", 20);
            EXPECT_EQ(seguinte.saida, MENU + listagem() + SAI);
        }
    }
    std::printf("%s: %zu calls, %d runs, %d said saved, %d said not saved\n", tipo().nome, chamadas.size(), corridas,
                gravadas, recusadas);
    RecordProperty("corridas", corridas);
}

INSTANTIATE_TEST_SUITE_P(Tipos, Varrimento, testing::ValuesIn(TIPOS), [](const testing::TestParamInfo<Tipo>& tipo) {
    std::string nome;
    for (const char* c = tipo.param.nome; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) nome += *c;
    return nome;
});

}  // namespace
