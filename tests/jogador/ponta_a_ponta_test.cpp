// The real executable, run as a player would: scripted standard input, a
// fresh working directory, the exact output compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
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
using apoio::INSTRUCOES;
using apoio::MENU;
using apoio::SAI;
using apoio::SEM_PONTUACOES;

// One refused choice as it appears in a transcript: the menu, then the refusal. SAI likewise
// already holds the last menu, which is why it is the whole expected output for "0", while an
// input that ends at the menu expects MENU and a line break.
const std::string INVALIDA = MENU + apoio::INVALIDA;

using apoio::cinquentaTiros;

using apoio::pontuacaoFinal;

using apoio::Executavel;

// One scripted run: all of standard input and the exact standard output it must give. Both are
// std::string so that a case may hold NUL bytes; descricao points at a literal and is not owned.
struct Dialogo {
    const char* descricao;
    std::string entrada;
    std::string saida;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const Dialogo& caso, std::ostream* saida) { *saida << caso.descricao; }

// Executavel is already a test fixture, so the parameter is mixed in with WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class Menu : public Executavel, public testing::WithParamInterface<Dialogo> {};

TEST_P(Menu, DialogoExato) {
    const Dialogo& caso = GetParam();
    EXPECT_EQ(jogar(caso.entrada).saida, caso.saida) << caso.descricao;
    // These dialogues never finish a match, so no score file may appear, not even after a listing
    // that finds none.
    EXPECT_FALSE(fs::exists(scores())) << caso.descricao;
}

// Literals with NUL bytes carry an explicit length, as the plain constructor would stop at the
// first NUL. "\0" and "3\n0\n" are separate literals because "\03" would be a single octal escape;
// joined they make 5 bytes. 4294967297 would wrap to 1 in 32 bits and start a match, so it must be
// refused whole. The generated names use the index because GoogleTest does not accept spaces or
// punctuation in them.
INSTANTIATE_TEST_SUITE_P(
    Executavel, Menu,
    testing::Values(
        Dialogo{"0 leaves at once", "0\n", SAI},
        Dialogo{"0 without a line break", "0", SAI},
        Dialogo{"no input at all", "", MENU + "\n"},
        Dialogo{"input ends at the menu", "3\n", MENU + INSTRUCOES + MENU + "\n"},
        Dialogo{"input ends after a refused word", "abc", INVALIDA + MENU + "\n"},
        Dialogo{"instructions", "3\n0\n", MENU + INSTRUCOES + SAI},
        Dialogo{"a word is refused and does not linger", "abc\n0\n", INVALIDA + SAI},
        Dialogo{"numbers outside 0 to 3", "7\n-1\n4\n0\n", INVALIDA + INVALIDA + INVALIDA + SAI},
        Dialogo{"3x runs 3, then the x is refused", "3x\n0\n", MENU + INSTRUCOES + INVALIDA + SAI},
        Dialogo{"3 0 on one line", "3 0\n", MENU + INSTRUCOES + SAI},
        Dialogo{"a number beyond int is one refused choice", "99999999999 0",
                INVALIDA + SAI},
        Dialogo{"2^32 + 1 is not 1", "4294967297\n0\n", INVALIDA + SAI},
        Dialogo{"a sign alone", "- 0\n", INVALIDA + SAI},
        Dialogo{"scores before any save", "2\n0\n", MENU + SEM_PONTUACOES + SAI},
        Dialogo{"NUL bytes and control characters", std::string("\0\0\x01\x7f\r\n0\0", 9),
                INVALIDA + SAI},
        Dialogo{"a NUL byte then 3 is one word, not a number", std::string("\0"
                                                                           "3\n0\n",
                                                                           5),
                INVALIDA + SAI}),
    [](const testing::TestParamInfo<Dialogo>& info) { return "caso" + std::to_string(info.index); });

// The score is read from the transcript rather than written into the test; the ships sunk, the
// final lines and the saved file are then all checked against that one value.
TEST_F(Executavel, PartidaInteiraGravadaEListada) {
    const apoio::Execucao e = jogar("1\n" + cinquentaTiros() + "ana\n2\n0\n");
    const std::string saida = e.saida;

    const std::string mar = std::string(10, '~');
    const std::string vazio[10] = {mar, mar, mar, mar, mar, mar, mar, mar, mar, mar};
    const std::string inicio =
        MENU + apoio::INICIO + apoio::desenho(vazio) + apoio::linhaDeEstado(0, 0) + apoio::PEDE_TIRO;
    EXPECT_EQ(saida.substr(0, inicio.size()), inicio);
    // Fifty accepted shots give exactly fifty prompts, and each is answered by either water or a
    // hit. A refused shot would ask again and raise the first count.
    EXPECT_EQ(apoio::contar(saida, apoio::PEDE_TIRO), 50);
    EXPECT_EQ(apoio::contar(saida, apoio::TIROS + "49/50" + apoio::AFUNDADOS), 1);
    EXPECT_EQ(apoio::contar(saida, apoio::AGUA) + apoio::contar(saida, apoio::ACERTOU), 50);
    EXPECT_EQ(apoio::contar(saida, apoio::DERROTA), 1);

    const std::string final = pontuacaoFinal(saida);
    // This must stop the test: std::stoi throws on "?", which has no digits.
    ASSERT_NE(final, "?");
    const int pontos = std::stoi(final);
    EXPECT_EQ(pontos % 100, 0);
    // Each ship sunk is worth 100 points, so a final score of 300 needs three sinking messages in
    // the transcript.
    EXPECT_EQ(pontos / 100, apoio::contar(saida, apoio::AFUNDADO));
    const std::string p = std::to_string(pontos);
    const std::string fim = apoio::FIM_DE_JOGO + p + apoio::PONTOS + apoio::PEDE_NOME + apoio::GRAVADA +
                            MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", p) + SAI;
    // With a shorter transcript the unsigned subtraction below would wrap to a huge offset and
    // substr would throw, so the test stops here instead.
    ASSERT_GE(saida.size(), fim.size());
    EXPECT_EQ(saida.substr(saida.size() - fim.size()), fim);
    EXPECT_EQ(apoio::lerFicheiro(scores()), "ana " + p + "\n");
}

// Two separate processes share the folder, so the second must add to the first one's file. The
// table is expected in the order of saving, whatever the two scores are.
TEST_F(Executavel, DuasPartidasAmbasNaTabela) {
    jogar("1\n" + cinquentaTiros() + "ana\n0\n");
    const apoio::Execucao e = jogar("1\n" + cinquentaTiros() + "rui\n2\n0\n");
    const std::string ficheiro = apoio::lerFicheiro(scores());
    const std::regex formato("ana (\\d+)\nrui (\\d+)\n");
    std::smatch m;
    // The match keeps iterators into ficheiro, not copies, so that string must stay alive and
    // unchanged while m[1] and m[2] are read.
    ASSERT_TRUE(std::regex_match(ficheiro, m, formato)) << ficheiro;
    EXPECT_NE(e.saida.find(apoio::linhaDaTabela(1, "ana", m[1].str()) + apoio::linhaDaTabela(2, "rui", m[2].str()) + SAI),
              std::string::npos);
}

TEST_F(Executavel, NomeComDuasPalavrasGravaAPrimeira) {
    const apoio::Execucao e = jogar("1\n" + cinquentaTiros() + "Ana Maria\n0\n");
    EXPECT_EQ(apoio::lerFicheiro(scores()), "Ana " + (pontuacaoFinal(e.saida)) + "\n");
    // Only one word is taken as the name. "Maria" stays in the input and reaches the menu as a
    // choice, which refuses it once before the 0 leaves.
    const std::string fim = apoio::GRAVADA + INVALIDA + SAI;
    EXPECT_EQ(e.saida.substr(e.saida.size() - fim.size()), fim);
}

TEST_F(Executavel, FimDaEntradaNaoGravaNada) {
    // The input ends after the match starts, after one shot, at the name prompt, and after blank
    // lines only, which do not count as a name. The first two are wrapped in std::string because
    // the braced list must have a single element type.
    for (const std::string& entrada : {std::string("1\n"), std::string("1\n0 0\n"), "1\n" + cinquentaTiros(),
                                       "1\n" + cinquentaTiros() + "\n  \n"}) {
        const apoio::Execucao e = jogar(entrada);
        EXPECT_FALSE(fs::exists(scores())) << entrada;
        EXPECT_EQ(apoio::contar(e.saida, apoio::GRAVADA), 0);
    }
}

// ------------------------------------------ hostile input and damaged files

TEST_F(Executavel, LixoBinarioNaEntrada) {
    // The folder is kept between seeds, so anything saved in one round is still in the file and is
    // checked again in the next.
    for (std::uint32_t semente : {1u, 2u, 3u}) {
        const apoio::Execucao e = jogar(apoio::bytesAoAcaso(1 << 20, semente));
        EXPECT_EQ(e.saida.rfind(MENU, 0), 0u);
        // Whatever it saved is whole lines of a name and a score.
        std::istringstream linhas(fs::exists(scores()) ? apoio::lerFicheiro(scores()) : "");
        for (std::string linha; std::getline(linhas, linha);)
            EXPECT_TRUE(std::regex_match(linha, std::regex("[^ ]{1,49} \\d+"))) << linha;
    }
}

TEST_F(Executavel, PalavraDeUmMilhaoDeLetrasEmCadaPergunta) {
    const std::string enorme(1'000'000, 'a');
    const apoio::Execucao e =
        jogar(enorme + "\n1\n" + enorme + "\n" + cinquentaTiros() + enorme + "\n0\n");
    // rfind with position 0 only tests whether the output starts with this text. The million
    // letters count as one refused choice; leftovers would show as further refusals before the
    // match.
    EXPECT_EQ(e.saida.rfind(INVALIDA + MENU + apoio::INICIO, 0), 0u);
    EXPECT_EQ(apoio::contar(e.saida, apoio::PEDE_TIRO), 51);  // one silent retry
    // The name is cut to 49 letters and the rest of the word is discarded. Were it left in the
    // input, the menu would refuse it and the ending checked below would differ.
    EXPECT_EQ(apoio::lerFicheiro(scores()),
              std::string(49, 'a') + " " + (pontuacaoFinal(e.saida)) + "\n");
    // The 31 has to equal the length of GRAVADA in bytes, or the tail cut here cannot match;
    // change it together with that text.
    EXPECT_EQ(e.saida.substr(e.saida.size() - SAI.size() - 31),
              apoio::GRAVADA + SAI);
}

// ---------------------------------- recorded sessions, pipes and the heap

class Gravada : public testing::TestWithParam<apoio::SessaoGravada> {
protected:
    // Plays the session in a fresh folder and checks the transcript and the file.
    void conferir(const std::function<apoio::Execucao(const fs::path&)>& correr,
                  const std::string& como) {
        const apoio::SessaoGravada& sessao = GetParam();
        apoio::PastaTemporaria pasta;
        const fs::path ficheiro = pasta.caminho() / "scores.txt";
        // An absent antes means the session starts without a score file; an absent depois means
        // that none may exist afterwards.
        if (sessao.antes) apoio::escreverFicheiro(ficheiro, *sessao.antes);
        const apoio::Execucao e = correr(pasta.caminho());
        EXPECT_TRUE(e.acabou) << como;
        EXPECT_EQ(e.estado, 0) << como;
        EXPECT_EQ(e.saida, sessao.saida) << como;
        if (sessao.depois)
            EXPECT_EQ(apoio::lerFicheiro(ficheiro), *sessao.depois) << como;
        else
            EXPECT_FALSE(fs::exists(ficheiro)) << como;
    }
};

TEST_P(Gravada, ExecutavelReproduzASessao) {
    // The transcript is compared byte for byte, so every run below gets the same fixed time.
    const apoio::Ambiente hora = apoio::comHoraFixa(apoio::SEMENTE_GRAVADA);
    const std::string& entrada = GetParam().entrada;
    conferir([&](const fs::path& p) { return apoio::executarJogo(p, entrada, 60, hora); },
             "input from a file");

    // Through a pipe, in pieces of every size from 1 to 17 bytes.
    std::vector<std::string> pedacos;
    // i advances by the length just pushed before n changes, so no byte is skipped or repeated:
    // offsets 0, 1, 3, 6 with lengths 1, 2, 3, 4. After 17 the length returns to 1, and substr
    // shortens the last piece.
    for (std::size_t i = 0, n = 1; i < entrada.size(); i += n, n = n % 17 + 1)
        pedacos.push_back({entrada.substr(i, n)});
    conferir([&](const fs::path& p) { return apoio::executarPorPipe(p, pedacos, 60, hora); },
             "input through a pipe in small pieces");

    conferir([&](const fs::path& p) { return apoio::executarNaoBloqueante(p, entrada, 60, hora); },
             "non-blocking standard input and output");
}

INSTANTIATE_TEST_SUITE_P(Sessoes, Gravada, testing::ValuesIn(apoio::sessoesGravadas()),
                         [](const testing::TestParamInfo<apoio::SessaoGravada>& info) {
                             // The session's name becomes part of the test's name, so it must be
                             // unique and free of spaces and punctuation.
                             return info.param.nome;
                         });

apoio::SessaoGravada sessaoGravada(const std::string& nome) {
    for (apoio::SessaoGravada& sessao : apoio::sessoesGravadas())
        if (sessao.nome == nome) return sessao;
    // ADD_FAILURE records the failure without returning, since FAIL cannot be used in a function
    // that returns a value. The caller carries on with an empty session.
    ADD_FAILURE() << "no recorded session " << nome;
    return {};
}

// A pipe hands out only what has been typed: every piece below ends a read
// of the game's, however the input is cut.
TEST_F(Executavel, PedacosNumPipeNaoPerdemNada) {
    const apoio::SessaoGravada vitoria = sessaoGravada("vitoria");
    const std::string& tudo = vitoria.entrada;
    // The search starts at 2 to pass over the menu choice "1\n". With an input that begins "1\n0
    // 0", the space is at 3 and the cut at 4, so the second piece is "0 " and the third begins
    // with the column.
    const std::size_t meioDoTiro = tudo.find(' ', 2) + 1;  // between a row and its column
    const struct {
        const char* descricao;
        std::vector<std::string> pedacos;
        std::string saida;
    } casos[] = {
        {"a lone sign, then the rest", {{"-"}, {"x\n3\n0\n"}}, INVALIDA + MENU + INSTRUCOES + SAI},
        {"a sign, then a digit", {{"+"}, {"3\n0\n"}}, MENU + INSTRUCOES + SAI},
        {"reads that end before each menu choice", {{""}, {"3\n"}, {"0"}, {"\n"}}, MENU + INSTRUCOES + SAI},
        {"reads that end inside a match, between row and column and before the name",
         {{tudo.substr(0, 2)},
          {tudo.substr(2, meioDoTiro - 2)},
          {tudo.substr(meioDoTiro, tudo.find("ana") - meioDoTiro)},
          {tudo.substr(tudo.find("ana"))}},
         vitoria.saida},
    };
    // The cases share one folder, but those before the last only show the instructions and leave,
    // so no score file is there when the recorded match starts.
    for (const auto& caso : casos) {
        const apoio::Execucao e = apoio::executarPorPipe(
            pasta.caminho(), caso.pedacos, 60, apoio::comHoraFixa(apoio::SEMENTE_GRAVADA));
        EXPECT_EQ(e.estado, 0) << caso.descricao;
        EXPECT_EQ(e.saida, caso.saida) << caso.descricao;
    }
}

TEST_F(Executavel, EntradaQueNaoSeLeTerminaComoOFimDaEntrada) {
    // Standard input a folder: every read fails, as at the end of the input.
    const apoio::Execucao e = apoio::executarPreparado(pasta.caminho(), {}, "", 10, {}, [] {
        // Opening a folder for reading succeeds; it is read that fails, with EISDIR. The game
        // therefore starts with a valid descriptor 0.
        const int pasta = open("/", O_RDONLY | O_DIRECTORY);
        return pasta >= 0 && dup2(pasta, 0) == 0;
    });
    EXPECT_TRUE(e.acabou);
    EXPECT_EQ(e.estado, 0);
    EXPECT_EQ(e.saida, MENU + "\n");
}

TEST_F(Executavel, VinteListagensEGravacoesComPoucosDescritores) {
    // A descriptor left open by a listing or a save would soon use up a
    // limit of six, and the next opening would fail.
    std::string entrada;
    // Each round lists and then plays and saves, so the listing of round i shows i rows, the first
    // of them with no file yet. One more listing follows the loop.
    for (int i = 0; i < 10; ++i) entrada += "2\n1\n" + cinquentaTiros() + "jogador" + std::to_string(i) + "\n";
    entrada += "2\n0\n";
    const apoio::Ambiente hora = apoio::comHoraFixa(apoio::SEMENTE_GRAVADA);
    apoio::PastaTemporaria livre;
    const apoio::Execucao semLimite = apoio::executarJogo(livre.caminho(), entrada, 30, hora);
    const apoio::Execucao e = apoio::executarPreparado(pasta.caminho(), {}, entrada, 30, hora, [] {
        // Only standard input, output and error stay open in the game.
        for (int d = 3; d < 1024; ++d) close(d);
        // The limit is one above the highest descriptor allowed, so 0 to 5 may exist and only
        // three are spare. Inherited ones are closed first because lowering the limit does not
        // close them, and they would take up those places.
        const rlimit r{6, 6};
        return setrlimit(RLIMIT_NOFILE, &r) == 0;
    });
    EXPECT_EQ(e.estado, 0);
    // The form with both ends stops at the shorter output, so a truncated transcript is handled
    // too.
    const auto diferenca = std::mismatch(e.saida.begin(), e.saida.end(), semLimite.saida.begin(),
                                         semLimite.saida.end());
    EXPECT_TRUE(e.saida == semLimite.saida)
        << "first difference at byte " << diferenca.first - e.saida.begin() << ": '"
        << std::string(diferenca.first, std::min(diferenca.first + 80, e.saida.end())) << "'";
    EXPECT_EQ(apoio::contar(e.saida, apoio::GRAVADA), 10);
    // Row ten exists only after the tenth save, so it shows in the final listing alone.
    EXPECT_EQ(apoio::contar(e.saida, apoio::inicioDaLinha(10, "jogador9")), 1);
    EXPECT_EQ(apoio::lerFicheiro(scores()), apoio::lerFicheiro(livre.caminho() / "scores.txt"));
}

TEST_F(Executavel, SinalNoLimiteDeUmaLeitura) {
    // The sign lands on the last byte of what one read can take, at
    // whatever size the reader's buffer has.
    for (std::size_t posicao : {4095u, 8191u, 16383u, 65535u}) {
        // The spaces fill offsets 0 to posicao - 1, so with 4095 the sign is the last byte of a
        // 4096-byte read and the x opens the next. "-x" must still be refused once, as one word.
        const std::string entrada = std::string(posicao, ' ') + "-x\n3\n0\n";
        EXPECT_EQ(jogar(entrada).saida, INVALIDA + MENU + INSTRUCOES + SAI) << posicao;
        const apoio::Execucao e = apoio::executarPorPipe(pasta.caminho(), {{entrada}});
        EXPECT_EQ(e.saida, INVALIDA + MENU + INSTRUCOES + SAI) << posicao << " through a pipe";
    }
}

#ifdef QUIMBERLOSTAN_SEM_HEAP
TEST_F(Executavel, NenhumaAlocacaoDepoisDeComecar) {
    // A refused choice, the instructions, a match, a save and the listing,
    // with every allocation failing from the first read of the input on.
    const std::string entrada = "abc\n3\n1\n" + cinquentaTiros() + "ana\n2\n0\n";
    const fs::path contagem = pasta.caminho() / "alocacoes";
    apoio::Ambiente ambiente = apoio::comHoraFixa(apoio::SEMENTE_GRAVADA);
    // This counts on entry 0 being the preload list: the colon joins the second library to the one
    // that fixes the time, so both load into the same process.
    ambiente[0] += std::string(":") + QUIMBERLOSTAN_SEM_HEAP;
    ambiente.push_back("QUIMBERLOSTAN_ALOCACOES=" + contagem.string());
    apoio::PastaTemporaria jogo;
    const apoio::Execucao e = apoio::executarJogo(jogo.caminho(), entrada, 60, ambiente);
    EXPECT_EQ(e.estado, 0);
    std::istringstream relatorio(apoio::lerFicheiro(contagem));
    // Both start at values that fail the checks below. The count of reads matters as much as that
    // of allocations: with no read seen, counting would never have begun and zero allocations
    // would prove nothing.
    unsigned long leituras = 0, alocacoes = 1;
    ASSERT_TRUE(relatorio >> leituras >> alocacoes) << "no report from the preloaded heap";
    EXPECT_GT(leituras, 0u) << "standard input was never read through the preloaded library";
    EXPECT_EQ(alocacoes, 0u) << "allocations after the first read";

    // The same session without the failing heap prints the same.
    apoio::PastaTemporaria outro;
    const apoio::Execucao normal = apoio::executarJogo(
        outro.caminho(), entrada, 60, apoio::comHoraFixa(apoio::SEMENTE_GRAVADA));
    EXPECT_EQ(e.saida, normal.saida);
    // Equal outputs alone could hide a save that failed in both runs, so the saved message
    // followed by ana's row is looked for as well.
    EXPECT_EQ(apoio::contar(e.saida, apoio::GRAVADA + MENU + CABECALHO + apoio::inicioDaLinha(1, "ana")),
              1);
}
#endif

}  // namespace
