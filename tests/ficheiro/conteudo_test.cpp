// The real executable against what a score file may hold: a million lines,
// damaged lines, bytes that are no text, names that would drive the
// terminal, names cut in the middle of a character, sparse files with holes
// of many GiB, files past what 32 bits can count.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apoio.h"
#include "executar.h"

namespace {

namespace fs = std::filesystem;
using apoio::GRAVADA;
using apoio::MENU;
using apoio::SAI;
using apoio::cinquentaTiros;
using apoio::pontuacaoFinal;
using apoio::terminaCom;

using apoio::CABECALHO;
using apoio::Executavel;

TEST_F(Executavel, FicheiroDeUmMilhaoDeLinhas) {
    std::string conteudo;
    for (int i = 0; i < 1'000'000; ++i)
        conteudo += "j" + std::to_string(i) + " " + std::to_string(i % 1500) + "\n";
    apoio::escreverFicheiro(scores(), conteudo);
    const apoio::Execucao e = jogar("2\n0\n");
    EXPECT_EQ(apoio::contar(e.saida, DIALOGO_LINHA_NOME "j"), 1'000'000);
    EXPECT_NE(e.saida.find("\n" + apoio::linhaDaTabela(1000000, "j999999", "999") + SAI), std::string::npos);
    EXPECT_EQ(apoio::lerFicheiro(scores()), conteudo);
}

TEST_F(Executavel, FicheirosEstragados) {
    const std::string megaNome(1 << 20, 'm');
    const struct {
        const char* descricao;
        std::string conteudo;
        std::string linhasDaTabela;  // before the new entry
        bool precisaQuebra;
    } casos[] = {
        {"a line of a megabyte", megaNome + " 42\nbia 7\n",
         apoio::linhaDaTabela(1, std::string(49, 'm'), "42") + apoio::linhaDaTabela(2, "bia", "7"), false},
        {"no final line break", "ana 300\nrui 1", apoio::linhaDaTabela(1, "ana", "300") + apoio::linhaDaTabela(2, "rui", "1"), true},
        {"a name with no score", "ana 300\nrui", apoio::linhaDaTabela(1, "ana", "300"), true},
    };
    for (const auto& caso : casos) {
        apoio::escreverFicheiro(scores(), caso.conteudo);
        const apoio::Execucao e = jogar("2\n1\n" + cinquentaTiros() + "zeca\n0\n");
        const std::string p = (pontuacaoFinal(e.saida));
        EXPECT_NE(e.saida.find(CABECALHO + caso.linhasDaTabela + MENU),
                  std::string::npos)
            << caso.descricao;
        // What was there stays; the new score is a line of its own.
        EXPECT_EQ(apoio::lerFicheiro(scores()),
                  caso.conteudo + (caso.precisaQuebra ? "\n" : "") + "zeca " + p + "\n")
            << caso.descricao;
    }
}

TEST_F(Executavel, FicheiroQueNaoETexto) {
    const std::string binario = apoio::bytesAoAcaso(1 << 16, 7);
    apoio::escreverFicheiro(scores(), binario);
    const apoio::Execucao e = jogar("2\n1\n" + cinquentaTiros() + "zeca\n2\n0\n");
    const std::string p = (pontuacaoFinal(e.saida));
    EXPECT_EQ(apoio::contar(e.saida, CABECALHO), 2);
    const std::string depois = apoio::lerFicheiro(scores());
    ASSERT_GE(depois.size(), binario.size());
    EXPECT_EQ(depois.substr(0, binario.size()), binario);
    const std::string acrescentado = depois.substr(binario.size());
    EXPECT_TRUE(acrescentado == "zeca " + p + "\n" || acrescentado == "\nzeca " + p + "\n")
        << acrescentado;
}

class Conteudo : public apoio::NumaPastaNova {};

// The calls of a run of the game, recorded by the injector, for the reads
// of the score file a listing made: a few for a few entries, where reading
// through a hole of 64 GiB would take four million.
constexpr int LEITURAS_SEM_BURACOS = 8;
class Registo {
public:
    // The environment of a run to record, the record of any run before gone.
    apoio::Ambiente ambiente() const {
        std::error_code nada;
        fs::remove(caminho(), nada);
        return apoio::comInjetor({"REGISTO=" + caminho().string()});
    }
    int leituras() const { return apoio::contar(apoio::lerFicheiro(caminho()), "\nread "); }

private:
    fs::path caminho() const { return pasta.caminho() / "registo"; }
    apoio::PastaTemporaria pasta;
};

TEST_F(Conteudo, TabelaNaoDeixaPassarControlosDoTerminal) {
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

TEST_F(Conteudo, NomeCortadoNuncaFicaComMeioCaractere) {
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

TEST_F(Conteudo, BuracosDeFicheirosEsparsosSaltamSeSemSeremLidos) {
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
    const Registo registo;
    for (const auto& caso : casos) {
        std::error_code nada;
        fs::remove(scores(), nada);
        apoio::escreverFicheiro(scores(), "");
        for (const auto& [onde, bytes] : caso.pedacos) apoio::escreverEm(scores(), onde, bytes);
        if (caso.tamanho > 0) fs::resize_file(scores(), static_cast<std::uintmax_t>(caso.tamanho));
        const apoio::Execucao e = apoio::executarJogo(pasta.caminho(), "2\n0\n", 10, registo.ambiente());
        EXPECT_EQ(e.saida, MENU + CABECALHO + caso.linhas + SAI) << caso.descricao;
        EXPECT_LE(registo.leituras(), LEITURAS_SEM_BURACOS) << caso.descricao << ": the holes were read";
    }
}

TEST_F(Conteudo, FicheiroParaAlemDeDoisEQuatroGiBListaEGuarda) {
    // Past what a 32-bit offset holds, signed and unsigned: the entries at
    // either end list, and the save lands after the last.
    const long long GiB = 1LL << 30;
    for (const long long onde : {2 * GiB + 10, 4 * GiB + 10}) {
        std::error_code nada;
        fs::remove(scores(), nada);
        apoio::escreverFicheiro(scores(), "ana 5\n");
        apoio::escreverEm(scores(), onde, "bia 7\n");
        // Under a file-size limit above the file, not the tests' usual one.
        const apoio::Execucao e = apoio::executarPreparado(
            pasta.caminho(), {}, "2\n1\n" + apoio::tirosFalhados(7) + "zed\n2\n0\n", 10, apoio::comHoraFixa(7), [] {
                const rlimit r{static_cast<rlim_t>(8 * (1LL << 30)), RLIM_INFINITY};
                return setrlimit(RLIMIT_FSIZE, &r) == 0;
            });
        const std::string antes = CABECALHO + apoio::linhasDaTabela(std::vector<std::string>{"ana 5", "bia 7"});
        EXPECT_EQ(e.saida.substr(MENU.size(), antes.size()), antes) << onde;
        EXPECT_TRUE(terminaCom(e.saida, GRAVADA + MENU + CABECALHO + apoio::linhasDaTabela(std::vector<std::string>{"ana 5", "bia 7", "zed 0"}) + SAI))
            << onde << ": " << e.saida.substr(e.saida.size() - std::min<std::size_t>(e.saida.size(), 600));
        EXPECT_EQ(fs::file_size(scores()), static_cast<std::uintmax_t>(onde) + 12) << onde;
    }
}

TEST(Localizacao, SoUmaConsolaEmUtf8MostraNomesParaAlemDoAscii) {
    // As ls does: LC_ALL, else LC_CTYPE, else LANG names the character set;
    // on anything but UTF-8, every byte beyond ASCII is a '?', since valid
    // UTF-8 carries bytes an 8-bit terminal obeys (9B is CSI).
    const std::string nome =
        "Jo\xc3\xa3o\xc3\x9b"
        "2J";
    const struct {
        apoio::Ambiente ambiente;
        std::string visto;
    } casos[] = {
        {{"LANG=C"}, "Jo??o??2J"},
        {{"LANG=pt_PT.UTF-8"}, nome},
        {{"LANG=pt_PT.utf8"}, nome},
        {{"LANG=C.utf8"}, nome},  // Debian's own spelling
        {{"LANG=sr_RS.UTF-8@latin"}, nome},
        {{"LANG=pt_PT"}, "Jo??o??2J"},
        {{"LC_ALL=C", "LANG=pt_PT.UTF-8"}, "Jo??o??2J"},
        {{"LC_ALL=pt_PT.UTF-8", "LANG=C"}, nome},
        {{"LC_ALL=", "LC_CTYPE=pt_PT.UTF-8", "LANG=C"}, nome},
        {{"LC_CTYPE=pt_PT.ISO-8859-1", "LANG=pt_PT.UTF-8"}, "Jo??o??2J"},
        {{"LC_ALL=pt_PT.UTF-8x"}, "Jo??o??2J"},
    };
    for (const auto& caso : casos) {
        apoio::PastaTemporaria pasta;
        apoio::escreverFicheiro(pasta.caminho() / "scores.txt", nome + " 5\n");
        const apoio::Execucao e = apoio::executarJogo(pasta.caminho(), "2\n0\n", 10, caso.ambiente);
        std::string descricao;
        for (const std::string& v : caso.ambiente) descricao += v + " ";
        EXPECT_EQ(e.saida, MENU + CABECALHO + apoio::linhaDaTabela(1, caso.visto, "5") + SAI) << descricao;
    }
    // No locale variable at all, as under env -i: the C locale's ASCII.
    apoio::PastaTemporaria pasta;
    apoio::escreverFicheiro(pasta.caminho() / "scores.txt", nome + " 5\n");
    // Where a cross build runs under qemu-user, the emulator's own setting stays.
    std::vector<std::string> comando{"/usr/bin/env", "-i"};
    if (const char* raiz = std::getenv("QEMU_LD_PREFIX")) comando.push_back(std::string("QEMU_LD_PREFIX=") + raiz);
    comando.push_back(apoio::executavel().string());
    const apoio::Execucao e = apoio::executarPrograma(pasta.caminho(), comando, "2\n0\n", 10);
    EXPECT_EQ(e.saida, MENU + CABECALHO + apoio::linhaDaTabela(1, "Jo??o??2J", "5") + SAI);
}

TEST(Esparso, FicheiroDeQuatroEiBListaDeImediato) {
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
            apoio::escreverEm(ficheiro, 1LL << 50, "bia 7\n");
            const Registo registo;
            const apoio::Execucao e = apoio::executarJogo(aqui, "2\n0\n", 10, registo.ambiente());
            EXPECT_EQ(e.saida, MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "5") + apoio::linhaDaTabela(2, "bia", "7") + SAI) << aqui;
            EXPECT_LE(registo.leituras(), LEITURAS_SEM_BURACOS) << aqui << ": the holes were read";
        }
        if (cabe) return;
    }
    GTEST_SKIP() << "no folder here holds a file of 4 EiB";
}

}  // namespace
