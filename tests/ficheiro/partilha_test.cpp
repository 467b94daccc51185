// A lab of players saving into one shared folder: many games at once, a
// torn save cut back slowly while another game saves, and a lock that
// someone else never lets go of.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>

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
using apoio::cinquentaTiros;

// The environment that holds up the game (tests/apoio/preload/injetor.cpp) before
// a use of a call ("ftruncate:1"), or, with passo "PARTIDA", between the two
// halves of its line's write, creating marca then and going on once the
// test removes it.
apoio::Ambiente passoSeguro(const std::string& passo, const fs::path& marca) {
    return apoio::comInjetor({passo == "PARTIDA" ? "PARTIDA=1" : "PAUSA=" + passo, "MARCA=" + marca.string()});
}

// The environment of a game that adds a line to ocupado each time it finds
// the lock held, so the test knows it has begun to wait; with pressa, its
// clock runs that many times as fast, so that its 3 s bound passes in a
// fraction of it; mais, the injector's other variables.
apoio::Ambiente esperaNotada(const fs::path& ocupado, int pressa = 1, apoio::Ambiente mais = {}) {
    mais.push_back("OCUPADO=" + ocupado.string());
    mais.push_back("PRESSA=" + std::to_string(pressa));
    return apoio::comInjetor(mais);
}

// Fast enough that a wait of 3 s takes 0.03 s: three tries.
constexpr int PRESSA = 100;

// Whether a lock of that kind on the whole file, from its start to however
// far it grows, as older games ask for theirs, would find another's in its
// way (F_WRLCK: any lock at all).
bool trancadoPorOutro(const fs::path& ficheiro, short tipo = F_WRLCK) {
    const int d = open(ficheiro.c_str(), O_RDWR | O_CLOEXEC);
    struct flock pedido {};
    pedido.l_type = tipo;
    pedido.l_whence = SEEK_SET;
    const bool testado = d >= 0 && fcntl(d, F_OFD_GETLK, &pedido) == 0;
    if (d >= 0) close(d);
    return !testado || pedido.l_type != F_UNLCK;
}

double segundosDesde(std::chrono::steady_clock::time_point inicio) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

TEST(Partilha, OitoJogosAGravarDuzentasVezesCadaUm) {
    // Names of 49 letters make lines of 55 bytes or so, so the file's
    // writes cross a 4 KiB page boundary again and again.
    constexpr int JOGOS = 8, PARTIDAS = 200, LETRAS = 49;
    apoio::PastaTemporaria pasta;
    int recusadas = 0;
    EXPECT_TRUE(apoio::jogarEmSimultaneo(pasta.caminho(), JOGOS, {}, {}, PARTIDAS, LETRAS, &recusadas));
    const std::string ficheiro = apoio::lerFicheiro(pasta.caminho() / "scores.txt");
    EXPECT_GT(ficheiro.size(), 16u * 4096u);
    RecordProperty("gravacoes_recusadas", recusadas);
    apoio::verificarGravacoesEmSimultaneo(ficheiro, JOGOS, PARTIDAS, LETRAS, recusadas);
}

TEST(Partilha, TrintaGravacoesLentasEsperamCadaUmaASuaVez) {
    // Thirty games save at once, each sync 200 ms slow (a busy disk, a slow
    // network folder): some 6 s of saves one after another, twice as long
    // as a lock held with the file unchanged is waited for. Each save
    // changes the file (at most 0.22 s after the one before, on 2 busy
    // cores: 14 times within those 3 s), so every game waits its turn, and
    // none is refused: every line is in the file, whole and once.
    constexpr int JOGOS = 30;
    apoio::PastaTemporaria pasta;
    int recusadas = 0;
    EXPECT_TRUE(apoio::jogarEmSimultaneo(pasta.caminho(), JOGOS, {}, apoio::comInjetor({"DEMORA=fdatasync:200"}), 1,
                                         0, &recusadas));
    EXPECT_EQ(recusadas, 0) << "saves that were only waiting their turn were refused";
    apoio::verificarGravacoesEmSimultaneo(apoio::lerFicheiro(pasta.caminho() / "scores.txt"), JOGOS, 1, 0,
                                          recusadas);
}

TEST(Partilha, ListagemNuncaMostraUmaLinhaAMeio) {
    // One game lists again and again while four others save: every row
    // shown is a whole line, never "zed 6" for a "zed 600" being written.
    constexpr int JOGOS = 4, PARTIDAS = 150, LETRAS = 49;
    apoio::PastaTemporaria pasta;
    std::string listagens;
    for (int i = 0; i < 300; ++i) listagens += "2\n";
    apoio::EmCurso leitor = apoio::iniciarJogo(pasta.caminho(), listagens + "0\n", 120);
    EXPECT_TRUE(apoio::jogarEmSimultaneo(pasta.caminho(), JOGOS, {}, {}, PARTIDAS, LETRAS));
    const apoio::Execucao lista = apoio::esperarPor(leitor);
    ASSERT_TRUE(lista.acabou);
    // A row whose name and score are as given, as regular expressions.
    auto linhaCom = [](const std::string& nome, const std::string& pontos) {
        return std::regex(apoio::emRegex(DIALOGO_LINHA) + "\\d+" + apoio::emRegex(DIALOGO_LINHA_NOME) + nome +
                          apoio::emRegex(DIALOGO_LINHA_PONTOS) + pontos);
    };
    const std::regex linha = linhaCom("jogador\\d+-\\d+-z*", "(0|\\d+00)");
    // A match won before its 50th shot saves under a digit (see apoio.cpp).
    const std::regex ganhaCedo = linhaCom("[0-4]", "1[0-4][0-9]0");
    std::istringstream linhas(lista.saida);
    int rows = 0;
    for (std::string l; std::getline(linhas, l);) {
        if (l.rfind(DIALOGO_LINHA, 0) != 0) continue;
        ++rows;
        if (std::regex_match(l, ganhaCedo)) continue;
        ASSERT_TRUE(std::regex_match(l, linha)) << "half a line listed: " << l;
        ASSERT_EQ(l.find(" | ", l.find(" | ") + 3) - l.find(" | ") - 3, static_cast<std::size_t>(LETRAS)) << l;
    }
    RecordProperty("linhas_listadas", rows);
}

TEST(Partilha, ListagemEsperaPorUmaLinhaAMeioDeSerEscrita) {
    apoio::PastaTemporaria pasta;
    const fs::path scores = pasta.caminho() / "scores.txt";
    apoio::escreverFicheiro(scores, "ana 300\n");
    // Game A writes its line in two parts: "zed 1" first, then "00\n", as a
    // write that crosses a page is published. The second part waits until
    // the listing has found the lock held.
    apoio::PastaTemporaria marcas;
    const fs::path marca = marcas.caminho() / "a-escrever", ocupado = marcas.caminho() / "lista-espera";
    apoio::EmCurso a = apoio::iniciarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "zed\n0\n", 60,
                                          passoSeguro("PARTIDA", marca));
    ASSERT_TRUE(apoio::esperarPorNota(marca)) << "game A never began its save";
    apoio::EmCurso listagem = apoio::iniciarJogo(pasta.caminho(), "2\n0\n", 30, esperaNotada(ocupado));
    EXPECT_TRUE(apoio::esperarPorNota(ocupado)) << "the listing did not wait for the lock";
    fs::remove(marca);
    const apoio::Execucao lista = apoio::esperarPor(listagem);
    const apoio::Execucao fimA = apoio::esperarPor(a);
    ASSERT_TRUE(fimA.acabou && lista.acabou);
    EXPECT_NE(fimA.saida.find("(uma palavra): " + GRAVADA), std::string::npos);
    EXPECT_EQ(lista.saida, MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::inicioDaLinha(2, "zed") + pontuacaoFinal(fimA.saida) +
                               "\n" + SAI);
}

// The use of read that reads a listing's first bytes of the score file,
// under its first lock: the first read after a lock call, in a listing
// recorded just so.
std::string primeiraLeituraDaListagem() {
    apoio::PastaTemporaria ensaio, notas;
    apoio::escreverFicheiro(ensaio.caminho() / "scores.txt", "ana 300\n");
    const fs::path registo = notas.caminho() / "registo";
    apoio::executarJogo(ensaio.caminho(), "2\n0\n", 30, apoio::comInjetor({"REGISTO=" + registo.string()}));
    bool trancou = false;
    for (const apoio::Chamada& chamada : apoio::chamadasRegistadas(registo)) {
        trancou = trancou || chamada.nome == "fcntl_ofd";
        if (trancou && chamada.nome == "read") return "read:" + std::to_string(chamada.uso);
    }
    return "read:0";
}

TEST(Partilha, ListagemEsperaAtrasDeUmaGravacaoQueEspera) {
    // Listing A holds its shared lock, held up in its first read. Save S
    // comes and waits for that read; listing B comes after S. Were B to
    // take its shared lock beside A's, and A its next one, S would wait for
    // their reads too, and for those of any listing after them. They wait
    // behind S instead: once A's read ends, S saves, and only then do B and
    // A read on, so both list S's line.
    apoio::PastaTemporaria pasta, marcas;
    apoio::escreverFicheiro(pasta.caminho() / "scores.txt", "ana 300\n");
    const fs::path lendo = marcas.caminho() / "a-le", sEspera = marcas.caminho() / "s-espera",
                   bEspera = marcas.caminho() / "b-espera";
    apoio::EmCurso a = apoio::iniciarJogo(pasta.caminho(), "2\n0\n", 60, passoSeguro(primeiraLeituraDaListagem(), lendo));
    ASSERT_TRUE(apoio::esperarPorNota(lendo)) << "listing A never began to read";
    apoio::EmCurso s =
        apoio::iniciarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 60, esperaNotada(sEspera));
    EXPECT_TRUE(apoio::esperarPorNota(sEspera)) << "save S did not wait for A's read";
    apoio::EmCurso b = apoio::iniciarJogo(pasta.caminho(), "2\n0\n", 60, esperaNotada(bEspera));
    EXPECT_TRUE(apoio::esperarPorNota(bEspera)) << "listing B did not wait behind S";
    fs::remove(lendo);
    const apoio::Execucao fimA = apoio::esperarPor(a), fimS = apoio::esperarPor(s), fimB = apoio::esperarPor(b);
    ASSERT_TRUE(fimA.acabou && fimS.acabou && fimB.acabou);
    EXPECT_NE(fimS.saida.find("(uma palavra): " + GRAVADA), std::string::npos) << fimS.saida;
    const std::string tabela = MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "300") +
                               apoio::linhaDaTabela(2, "rui", pontuacaoFinal(fimS.saida)) + SAI;
    EXPECT_EQ(fimA.saida, tabela) << "listing A read on before the save that was waiting";
    EXPECT_EQ(fimB.saida, tabela) << "listing B read before the save that was waiting";
}

TEST(Partilha, TrincosDeJogosAntigosAindaExcluem) {
    // Older games lock the whole file, shared for a read and exclusive for
    // a save. Asked for as they ask for them, such locks still meet this
    // game's: a listing's read, a save that waits for it (by the turnstile
    // alone), and that save once it writes.
    apoio::PastaTemporaria pasta, marcas;
    const fs::path scores = pasta.caminho() / "scores.txt";
    const fs::path lendo = marcas.caminho() / "a-le", espera = marcas.caminho() / "s-espera",
                   sincronizando = marcas.caminho() / "s-sincroniza";
    apoio::escreverFicheiro(scores, "ana 300\n");
    apoio::EmCurso a = apoio::iniciarJogo(pasta.caminho(), "2\n0\n", 60, passoSeguro(primeiraLeituraDaListagem(), lendo));
    ASSERT_TRUE(apoio::esperarPorNota(lendo)) << "listing A never began to read";
    EXPECT_TRUE(trancadoPorOutro(scores, F_WRLCK)) << "an older save would write during a listing's read";
    EXPECT_FALSE(trancadoPorOutro(scores, F_RDLCK)) << "an older listing would wait for a listing";
    apoio::EmCurso s = apoio::iniciarJogo(
        pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 60,
        apoio::comInjetor({"OCUPADO=" + espera.string(), "PAUSA=fdatasync:1", "MARCA=" + sincronizando.string()}));
    EXPECT_TRUE(apoio::esperarPorNota(espera)) << "save S did not wait for A's read";
    EXPECT_TRUE(trancadoPorOutro(scores, F_RDLCK)) << "an older listing would read before a save that waits";
    fs::remove(lendo);
    EXPECT_TRUE(apoio::esperarPorNota(sincronizando)) << "save S never wrote";
    EXPECT_TRUE(trancadoPorOutro(scores, F_RDLCK)) << "an older listing would read a save's line half-written";
    fs::remove(sincronizando);
    const apoio::Execucao fimA = apoio::esperarPor(a), fimS = apoio::esperarPor(s);
    ASSERT_TRUE(fimA.acabou && fimS.acabou);
    EXPECT_NE(fimS.saida.find("(uma palavra): " + GRAVADA), std::string::npos) << fimS.saida;
    EXPECT_FALSE(trancadoPorOutro(scores, F_WRLCK)) << "a lock left behind";
}

// A score file holding antes, and game A saving into it: its line finds
// room for 3 bytes only (a file-size limit), and its cut-back of them then
// waits until deixarAcabar; or, with passo from tamanhoAntesDoCorte, the
// look at the file's length before the cut-back waits. (The limit holds for A's
// standard output too, so A's dialogue is not looked at.) Once comecar
// returns, A is cutting back.
class CorteLento : public testing::Test {
protected:
    void comecar(const std::string& conteudo, const std::string& passo = "ftruncate:1") {
        antes = conteudo;
        apoio::escreverFicheiro(scores(), antes);
        const rlim_t limite = antes.size() + 3;
        a = apoio::iniciarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n0\n", 60,
                               passoSeguro(passo, marca()), [limite] {
                                   const rlimit r{limite, limite};
                                   return setrlimit(RLIMIT_FSIZE, &r) == 0;
                               });
        ASSERT_TRUE(apoio::esperarPorNota(marca())) << "game A never began its cut-back";
    }

    void deixarAcabar() { fs::remove(marca()); }

    // The use of lseek that looks at the file's length before A's cut-back:
    // the first after its line's write. Those before are the opening's;
    // they are counted in a save recorded just so (without the limit, which
    // would stop the record too).
    std::string tamanhoAntesDoCorte(const std::string& conteudo) {
        apoio::PastaTemporaria ensaio, notas;
        apoio::escreverFicheiro(ensaio.caminho() / "scores.txt", conteudo);
        const fs::path registo = notas.caminho() / "registo";
        apoio::executarJogo(ensaio.caminho(), "1\n" + cinquentaTiros() + "zeca\n0\n", 30,
                            apoio::comInjetor({"REGISTO=" + registo.string()}));
        int antes = 0;
        for (const apoio::Chamada& chamada : apoio::chamadasRegistadas(registo)) {
            if (chamada.nome == "write") break;
            if (chamada.nome == "lseek") antes = chamada.uso;
        }
        return "lseek:" + std::to_string(antes + 1);
    }

    fs::path scores() const { return pasta.caminho() / "scores.txt"; }
    fs::path marca() const { return marcas.caminho() / "a-cortar"; }

    // Game B's save, started while A is in the middle of its cut-back.
    apoio::EmCurso gravarB(const apoio::Ambiente& ambiente) {
        return apoio::iniciarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 30, ambiente);
    }

    apoio::PastaTemporaria pasta, marcas;
    std::string antes;
    apoio::EmCurso a;
};

TEST_F(CorteLento, NaoApagaALinhaDeOutroJogo) {
    // Game A's cut-back ends once B waits for the lock, well before B
    // would give up.
    ASSERT_NO_FATAL_FAILURE(comecar("ana 300\n"));
    const fs::path ocupado = marcas.caminho() / "b-espera";
    apoio::EmCurso emCurso = gravarB(esperaNotada(ocupado));
    EXPECT_TRUE(apoio::esperarPorNota(ocupado)) << "B did not wait for the lock";
    deixarAcabar();
    const apoio::Execucao b = apoio::esperarPor(emCurso);
    const apoio::Execucao fimA = apoio::esperarPor(a);
    ASSERT_TRUE(fimA.acabou && b.acabou);
    EXPECT_EQ(fimA.estado, 0);
    EXPECT_EQ(b.estado, 0);
    EXPECT_NE(b.saida.find("(uma palavra): " + GRAVADA), std::string::npos);
    EXPECT_EQ(apoio::lerFicheiro(scores()), antes + "rui " + pontuacaoFinal(b.saida) + "\n")
        << "B's line must survive and A's torn fragment must not";
}

TEST_F(CorteLento, GravacaoQueDesisteDeEsperarNaoAcrescenta) {
    // Game A holds the lock and stalls between its torn write and its
    // cut-back (a stop signal, a slow network file system) for longer than
    // game B waits. Were B to append once it gives up, it would write beside
    // a torn line that A is about to cut back, without the lock that keeps
    // the two apart. B fails, writes nothing, and A's fragment goes. (B's
    // clock runs fast; TrincoAlheio.CustaUmaEsperaLimitada times the real wait.)
    ASSERT_NO_FATAL_FAILURE(comecar("velho 1\n"));
    apoio::EmCurso emCurso = gravarB(esperaNotada(marcas.caminho() / "b-espera", PRESSA));
    const apoio::Execucao b = apoio::esperarPor(emCurso);
    deixarAcabar();
    const apoio::Execucao fimA = apoio::esperarPor(a);
    ASSERT_TRUE(fimA.acabou && b.acabou);
    EXPECT_TRUE(apoio::notado(marcas.caminho() / "b-espera")) << "B did not wait for the lock";
    EXPECT_NE(b.saida.find("(uma palavra): " + ERRO_FICHEIRO), std::string::npos) << "B said it saved";
    EXPECT_EQ(apoio::lerFicheiro(scores()), antes) << "B wrote without the lock, or A's fragment stayed";
}

// Holds every kind of lock on the file, as a game elsewhere would; the
// locks go when the descriptor is closed.
int prenderTudo(const fs::path& ficheiro) {
    const int preso = open(ficheiro.c_str(), O_RDWR);
    if (preso < 0) return -1;
    struct flock pedido {};
    pedido.l_type = F_WRLCK;
    pedido.l_whence = SEEK_SET;
    if (flock(preso, LOCK_EX | LOCK_NB) == 0 && fcntl(preso, F_SETLK, &pedido) == 0) return preso;
    close(preso);
    return -1;
}

// The size a pipe's buffer is given below, and the game's first write of
// rows, which fills its 32 KiB output buffer first: more than the pipe can
// ever take while nobody reads it.
constexpr int TUBO_PEQUENO = 16384;

// Runs the game listing the table with its output a pipe of TUBO_PEQUENO
// bytes that nobody reads: once it holds more than the menu, the game is in
// the write of its first rows, and stays there for ever. Its pid.
pid_t listarParaUmPipeCheio(const fs::path& pasta, int& leitura) {
    int tubo[2];
    if (pipe(tubo) != 0) return -1;
    if (fcntl(tubo[1], F_SETPIPE_SZ, TUBO_PEQUENO) < TUBO_PEQUENO) return -1;
    const pid_t filho = fork();
    if (filho == 0) {
        close(tubo[0]);
        const int entrada = open("/dev/null", O_RDONLY);
        int pedido[2];
        if (entrada < 0 || pipe(pedido) != 0 || write(pedido[1], "2\n0\n", 4) != 4) _exit(127);
        close(pedido[1]);
        dup2(pedido[0], 0);
        dup2(tubo[1], 1);
        if (chdir(pasta.c_str()) != 0) _exit(127);
        execl(apoio::executavel().c_str(), "quimberlostan", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(tubo[1]);
    leitura = tubo[0];
    return filho;
}

// Waits until the pipe holds more than that many bytes; false after 30 s.
bool esperarQueOPipeTenhaMaisDe(int leitura, std::size_t bytes) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int nele = 0; std::chrono::steady_clock::now() < limite;) {
        if (ioctl(leitura, FIONREAD, &nele) == 0 && static_cast<std::size_t>(nele) > bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A score file of that many entries.
std::string tabelaDe(int entradas) {
    std::string tabela;
    for (int i = 0; i < entradas; ++i) tabela += "j" + std::to_string(i) + " " + std::to_string(i % 1500) + "\n";
    return tabela;
}

// Saves that many matches, one game after another, each of which must say
// it saved.
void gravarVariasVezes(const fs::path& pasta, int gravacoes, const apoio::Ambiente& ambiente = {}) {
    for (int i = 0; i < gravacoes; ++i) {
        const apoio::Execucao e = apoio::executarJogo(
            pasta, "1\n" + cinquentaTiros() + "rui" + std::to_string(i) + "\n0\n", 30, ambiente);
        EXPECT_NE(e.saida.find("(uma palavra): " + GRAVADA), std::string::npos) << "save " << i;
    }
}

TEST(Partilha, ListagemPresaNaSaidaNaoAtrasaGravacoes) {
    // A listing waits on its output as long as nobody reads it; it holds
    // no lock meanwhile, so saves beside it never find the lock held.
    apoio::PastaTemporaria pasta, marcas;
    const fs::path scores = pasta.caminho() / "scores.txt", ocupado = marcas.caminho() / "gravacoes";
    apoio::escreverFicheiro(scores, tabelaDe(100000));
    int leitura = -1;
    const pid_t lista = listarParaUmPipeCheio(pasta.caminho(), leitura);
    ASSERT_GT(lista, 0);
    EXPECT_TRUE(esperarQueOPipeTenhaMaisDe(leitura, MENU.size())) << "the listing never wrote its rows";
    EXPECT_FALSE(trancadoPorOutro(scores)) << "the listing holds a lock while it waits on its output";
    gravarVariasVezes(pasta.caminho(), 5, esperaNotada(ocupado));
    EXPECT_FALSE(apoio::notado(ocupado)) << "a save found the lock held";
    EXPECT_EQ(waitpid(lista, nullptr, WNOHANG), 0) << "the listing was not stuck on its output";
    kill(lista, SIGKILL);
    waitpid(lista, nullptr, 0);
    close(leitura);
}

TEST(Partilha, OitoListagensEmCicloNaoAtrasamGravacoes) {
    // Eight games list a table of 200,000 entries over and over. A save
    // beside them waits for the reads under way, and no listing reads on
    // while it waits (Partilha.ListagemEsperaAtrasDeUmaGravacaoQueEspera):
    // far from the 3 s of a stalled lock, so every save is kept.
    apoio::PastaTemporaria pasta, marcas;
    const fs::path scores = pasta.caminho() / "scores.txt";
    apoio::escreverFicheiro(scores, tabelaDe(200000));
    // More listings than the saves can outlast, their tables thrown away.
    std::string listagens;
    for (int i = 0; i < 100000; ++i) listagens += "2\n";
    // Each has begun to list once it finds the lock held: someone else
    // holds it until all eight have.
    const int preso = prenderTudo(scores);
    ASSERT_GE(preso, 0);
    auto paraONada = [] {
        const int nada = open("/dev/null", O_WRONLY);
        return nada >= 0 && dup2(nada, 1) == 1;
    };
    std::vector<apoio::EmCurso> listas;
    for (int i = 0; i < 8; ++i)
        listas.push_back(apoio::iniciarJogo(pasta.caminho(), listagens + "0\n", 120,
                                            esperaNotada(marcas.caminho() / std::to_string(i)), paraONada));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(apoio::esperarPorNota(marcas.caminho() / std::to_string(i))) << "listing " << i << " never began";
    close(preso);
    gravarVariasVezes(pasta.caminho(), 10);
    int aindaAListar = 0;
    for (apoio::EmCurso& lista : listas) {
        aindaAListar += waitpid(lista.pid, nullptr, WNOHANG) == 0 ? 1 : 0;
        kill(lista.pid, SIGKILL);
        apoio::esperarPor(lista);
    }
    EXPECT_EQ(aindaAListar, 8) << "the listings ended before the saves did";
}

// A file system without locks (ENOLCK): no wait at all, the save appends
// without the lock, and a torn save is then not cut back, since another game
// may be at the same end of the file.
TEST(Partilha, SistemaSemTrincosNaoEspera) {
    apoio::PastaTemporaria pasta;
    const fs::path scores = pasta.caminho() / "scores.txt";
    apoio::escreverFicheiro(scores, "ana 300\n");
    const apoio::Ambiente semTrinco = apoio::comInjetor({"FALHA=fcntl_ofd:*:ENOLCK"});

    // The save and the listing each ask for a lock once, and never again.
    apoio::PastaTemporaria notas;
    const fs::path registo = notas.caminho() / "registo";
    const apoio::Execucao e =
        apoio::executarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n2\n0\n", 30,
                            apoio::comInjetor({"FALHA=fcntl_ofd:*:ENOLCK", "REGISTO=" + registo.string()}));
    EXPECT_EQ(apoio::contar(apoio::lerFicheiro(registo), "fcntl_ofd "), 2) << "waited for a lock that cannot exist";
    EXPECT_NE(e.saida.find("(uma palavra): " + GRAVADA), std::string::npos);
    const std::string rui = "rui " + pontuacaoFinal(e.saida) + "\n";
    EXPECT_EQ(apoio::lerFicheiro(scores), "ana 300\n" + rui);
    EXPECT_NE(e.saida.find(CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + apoio::inicioDaLinha(2, rui.substr(0, 3))), std::string::npos);

    // Cut short by a file-size limit, without the lock: the fragment stays.
    const std::string antes = apoio::lerFicheiro(scores);
    const apoio::Execucao cortada = apoio::executarComLimite(
        pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n0\n", static_cast<long long>(antes.size()) + 3, true,
        30, semTrinco);
    EXPECT_EQ(cortada.estado, 0);
    EXPECT_NE(cortada.saida.find(ERRO_FICHEIRO), std::string::npos);
    EXPECT_EQ(apoio::lerFicheiro(scores), antes + "zec") << "cut back without the lock";
}

TEST_F(CorteLento, CorteNaoLevaOQueOutroJogoAcrescentou) {
    // Right after game A's torn write, game B, on what seems a file system
    // without locks, appends its own line after A's fragment. The file no
    // longer ends with A's bytes, so A cuts nothing: B's saved line stays
    // whole.
    ASSERT_NO_FATAL_FAILURE(comecar("ana 300\n", tamanhoAntesDoCorte("ana 300\n")));
    const apoio::Ambiente semTrinco = apoio::comInjetor({"FALHA=fcntl_ofd:*:ENOLCK"});
    apoio::EmCurso emCurso = gravarB(semTrinco);
    const apoio::Execucao b = apoio::esperarPor(emCurso);
    deixarAcabar();
    const apoio::Execucao fimA = apoio::esperarPor(a);
    ASSERT_TRUE(fimA.acabou && b.acabou);
    EXPECT_NE(b.saida.find("(uma palavra): " + GRAVADA), std::string::npos);
    EXPECT_EQ(apoio::lerFicheiro(scores()), antes + "zec\nrui " + pontuacaoFinal(b.saida) + "\n")
        << "A's cut-back took B's line";
}

// A score file of which someone else holds every kind of lock, until
// largar; and a folder beside it for the games' markers.
class TrincoAlheio : public testing::Test {
protected:
    void prender(const std::string& conteudo) {
        apoio::escreverFicheiro(scores, conteudo);
        preso = prenderTudo(scores);
        ASSERT_GE(preso, 0);
    }
    void largar() {
        if (preso >= 0) close(preso);
        preso = -1;
    }
    ~TrincoAlheio() override { largar(); }

    apoio::PastaTemporaria pasta, marcas;
    const fs::path scores = pasta.caminho() / "scores.txt";
    int preso = -1;
};

// Someone else holds every kind of lock on the file and never lets go.
TEST_F(TrincoAlheio, CustaUmaEsperaLimitada) {
    const std::string antes = "ana 300\n";
    ASSERT_NO_FATAL_FAILURE(prender(antes));

    // The save waits in real time: the bound itself, and its tries.
    const fs::path gravaEspera = marcas.caminho() / "grava";
    const auto inicioGravacao = std::chrono::steady_clock::now();
    const apoio::Execucao grava =
        apoio::executarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 30, esperaNotada(gravaEspera));
    const double gravacao = segundosDesde(inicioGravacao);
    // The listing, with a fast clock.
    const fs::path listaEspera = marcas.caminho() / "lista";
    const apoio::Execucao lista =
        apoio::executarJogo(pasta.caminho(), "2\n0\n", 30, esperaNotada(listaEspera, PRESSA));
    // A save under a file-size limit while the lock is held elsewhere:
    // whoever holds it may be about to cut back its own torn line, and would
    // take this one with it, so nothing is written at all.
    const apoio::Execucao cortada = apoio::executarComLimite(
        pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n0\n", static_cast<long long>(antes.size()) + 3, true, 30,
        esperaNotada(marcas.caminho() / "cortada", PRESSA));
    largar();
    EXPECT_EQ(cortada.estado, 0);
    EXPECT_NE(cortada.saida.find("(uma palavra): " + ERRO_FICHEIRO), std::string::npos);
    EXPECT_EQ(apoio::lerFicheiro(scores), antes) << "written while another game held the lock";

    ASSERT_TRUE(grava.acabou && lista.acabou);
    EXPECT_EQ(grava.estado, 0);
    // The save gave up waiting: the error line, and the file as it was.
    EXPECT_NE(grava.saida.find("(uma palavra): " + ERRO_FICHEIRO), std::string::npos) << grava.saida;
    EXPECT_EQ(apoio::lerFicheiro(scores), antes);
    EXPECT_TRUE(apoio::notado(listaEspera)) << "the listing did not wait for the lock";
    EXPECT_EQ(lista.saida, MENU + CABECALHO + apoio::linhaDaTabela(1, "ana", "300") + SAI) << "listed without the lock";
    // The wait is bounded: 3 s of the file unchanged, and the game's own
    // work well under the slack (some 0.03 s on 2 busy cores, against 5 s).
    RecordProperty("segundos_gravacao", std::to_string(gravacao));
    EXPECT_GE(gravacao, 2.9);
    EXPECT_LT(gravacao, 3.0 + 5.0);
    // And it tried again and again, so that a lock let go of is soon
    // taken: some 300 times, every 10 ms (250 or more on 2 busy cores),
    // and at least every 120 ms.
    const int tentativas = apoio::contar(apoio::lerFicheiro(gravaEspera), "\n");
    RecordProperty("tentativas", tentativas);
    EXPECT_GE(tentativas, 25) << "the lock was tried for only every few tenths of a second";
}

// A holder that got on once (a line of its own appended while this save
// waited) and then stalled: the count starts again from that change, and
// the save still gives up once the file has stayed as it is for the bound,
// never waiting for ever.
TEST_F(TrincoAlheio, ParadoDepoisDeAvancarAindaDesiste) {
    ASSERT_NO_FATAL_FAILURE(prender("ana 300\n"));
    const fs::path marca = marcas.caminho() / "segunda";
    apoio::EmCurso jogo = apoio::iniciarJogo(
        pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 30,
        esperaNotada(marcas.caminho() / "espera", PRESSA, {"PAUSA=fcntl_ofd:2", "MARCA=" + marca.string()}));
    // Held before its second try: the first found the lock held, and the
    // count began with the file as it was.
    ASSERT_TRUE(apoio::esperarPorNota(marca)) << "the save never came to a second try";
    // Through the holder's own descriptor: closing another one would let go
    // of its locks.
    ASSERT_GE(lseek(preso, 0, SEEK_END), 0);
    ASSERT_EQ(write(preso, "bia 5\n", 6), 6);
    fs::remove(marca);
    const apoio::Execucao e = apoio::esperarPor(jogo);
    largar();
    ASSERT_TRUE(e.acabou) << "the save waited for ever on a holder that had stalled";
    EXPECT_NE(e.saida.find("(uma palavra): " + ERRO_FICHEIRO), std::string::npos) << e.saida;
    EXPECT_EQ(apoio::lerFicheiro(scores), "ana 300\nbia 5\n");
}

// The bound, to the try: with a clock that moves 1 s at each reading, the
// save reads it as its count begins and once at each try after the first;
// it gives up at the try that finds the bound passed with the file
// unchanged, and not a try later.
TEST_F(TrincoAlheio, DesisteNaTentativaQueChegaAoLimite) {
    ASSERT_NO_FATAL_FAILURE(prender("ana 300\n"));
    constexpr int LIMITE_MS = 3000, PASSO_MS = 1000;  // the 3 s a stalled lock is waited for
    const fs::path ocupado = marcas.caminho() / "espera";
    const apoio::Execucao e =
        apoio::executarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 30,
                            apoio::comInjetor({"OCUPADO=" + ocupado.string(), "PASSO=" + std::to_string(PASSO_MS)}));
    largar();
    EXPECT_NE(e.saida.find("(uma palavra): " + ERRO_FICHEIRO), std::string::npos) << e.saida;
    EXPECT_EQ(apoio::contar(apoio::lerFicheiro(ocupado), "\n"), 1 + LIMITE_MS / PASSO_MS)
        << "tries before the save gave up";
}

// A listing that finds the lock held elsewhere waits for it once, then
// reads the rest of a long table without it: not a wait for every read.
TEST_F(TrincoAlheio, ListagemEsperaUmaVez) {
    ASSERT_NO_FATAL_FAILURE(prender(tabelaDe(20000)));  // some 200 KB: a dozen reads
    const fs::path ocupado = marcas.caminho() / "espera";
    const apoio::Execucao lista =
        apoio::executarJogo(pasta.caminho(), "2\n0\n", 30, esperaNotada(ocupado, PRESSA));
    largar();
    EXPECT_EQ(apoio::contar(lista.saida, "\n#"), 20000) << "not every entry listed";
    const int tentativas = apoio::contar(apoio::lerFicheiro(ocupado), "\n");
    RecordProperty("tentativas", tentativas);
    EXPECT_GE(tentativas, 1);
    EXPECT_LT(tentativas, 10) << "the lock was waited for again and again";
}

// Saves that find the lock held and give up leave nothing open behind them.
TEST_F(TrincoAlheio, GravacaoQueDesisteNaoDeixaNadaAberto) {
    ASSERT_NO_FATAL_FAILURE(prender("ana 300\n"));
    const fs::path abertos = marcas.caminho() / "abertos";
    const apoio::Ambiente ambiente = esperaNotada(marcas.caminho() / "espera", PRESSA, {"DESCRITORES=" + abertos.string()});
    // The descriptors a game started this way has open as it ends; for a
    // game that only leaves, just those it was started with.
    auto abertosAoSair = [&](const std::string& entrada) {
        fs::remove(abertos);
        const apoio::Execucao jogo = apoio::executarJogo(pasta.caminho(), entrada, 30, ambiente);
        return std::make_pair(jogo, apoio::lerFicheiro(abertos));
    };
    const std::string deSaida = abertosAoSair("0\n").second;
    std::string sessao;
    for (int i = 0; i < 5; ++i) sessao += "1\n" + cinquentaTiros() + "rui\n";
    const auto [desistidas, abertasDepois] = abertosAoSair(sessao + "0\n");
    largar();
    EXPECT_EQ(apoio::contar(desistidas.saida, "(uma palavra): " + ERRO_FICHEIRO), 5);
    EXPECT_EQ(abertasDepois, deSaida) << "descriptors left open at the end";

    // Nor do saves that make the file (through the player's own link) and
    // sync its folder, saves after them, and listings (against what a game
    // that only leaves has open now that the lock's descriptor is closed).
    const std::string deSaidaAgora = abertosAoSair("0\n").second;
    fs::remove(scores);
    fs::create_symlink("pontos", scores);
    const auto [gravadas, abertasNoFim] = abertosAoSair(sessao + "2\n2\n0\n");
    EXPECT_EQ(apoio::contar(gravadas.saida, "(uma palavra): " + GRAVADA), 5);
    EXPECT_EQ(abertasNoFim, deSaidaAgora) << "descriptors left open after saves and listings";
}

// A lock another game lets go of is taken, well before the save would give
// up (how often it is tried for, TrincoAlheio.CustaUmaEsperaLimitada counts).
TEST_F(TrincoAlheio, LargadoETomadoLogo) {
    ASSERT_NO_FATAL_FAILURE(prender("ana 300\n"));
    const fs::path ocupado = marcas.caminho() / "espera";
    apoio::EmCurso jogo =
        apoio::iniciarJogo(pasta.caminho(), "1\n" + cinquentaTiros() + "rui\n0\n", 30, esperaNotada(ocupado));
    ASSERT_TRUE(apoio::esperarPorNota(ocupado)) << "the save did not wait for the lock";
    largar();
    const apoio::Execucao e = apoio::esperarPor(jogo);
    EXPECT_NE(e.saida.find("(uma palavra): " + GRAVADA), std::string::npos) << "the lock was let go of, but not taken";
    EXPECT_EQ(apoio::lerFicheiro(scores), "ana 300\nrui " + pontuacaoFinal(e.saida) + "\n");
}

// A lock call that fails for another reason than a lock held elsewhere.
// Each case's save is torn by a file-size limit, and only a save that has
// the lock cuts its torn line back: a file left as it was shows the lock
// was taken.
TEST(Partilha, TrincoQueFalhaPorOutraRazaoAindaETomado) {
    const struct {
        const char* descricao;
        std::string falha;     // QUIMBERLOSTAN_INJETOR_FALHA
        std::string programa;  // the game, or a build of it
    } casos[] = {
        {"open-file-description locks refused with EINVAL, as before Linux 3.15", "fcntl_ofd:*:EINVAL", ""},
        {"a signal in the first lock call (EINTR)", "fcntl_ofd:1:EINTR", ""},
        {"a C library without open-file-description locks", "", QUIMBERLOSTAN_EXE_SEM_OFD},
    };
    for (const auto& caso : casos) {
        apoio::PastaTemporaria pasta, marcas;
        const fs::path scores = pasta.caminho() / "scores.txt", chamadas = marcas.caminho() / "ofd";
        const std::string antes = "ana 300\n";
        apoio::escreverFicheiro(scores, antes);
        const apoio::Ambiente ambiente = apoio::comInjetor({"FALHA=" + caso.falha});
        const fs::path espera = marcas.caminho() / "espera";
        const std::vector<std::string> comando =
            caso.programa.empty() ? std::vector<std::string>{} : std::vector<std::string>{caso.programa};
        const apoio::Execucao cortada = apoio::executarComLimite(
            pasta.caminho(), "1\n" + cinquentaTiros() + "zeca\n2\n2\n0\n", static_cast<long long>(antes.size()) + 3,
            true, 30, ambiente, comando);
        EXPECT_EQ(cortada.estado, 0) << caso.descricao;
        EXPECT_NE(cortada.saida.find("(uma palavra): " + ERRO_FICHEIRO), std::string::npos) << caso.descricao;
        EXPECT_EQ(apoio::lerFicheiro(scores), antes) << caso.descricao << ": the torn line was not cut back";
        // The listings lock each read, and a refused kind is asked for once
        // (counted in a run of its own: the records would not fit the limit).
        if (caso.falha == "fcntl_ofd:*:EINVAL") {
            apoio::executarJogo(pasta.caminho(), "2\n2\n0\n", 30,
                                apoio::comInjetor({"FALHA=" + caso.falha, "REGISTO=" + chamadas.string()}));
            EXPECT_EQ(apoio::contar(apoio::lerFicheiro(chamadas), "fcntl_ofd "), 1) << caso.descricao;
        }

        // And the lock still keeps a game out while another holds it.
        const int preso = prenderTudo(scores);
        ASSERT_GE(preso, 0);
        const apoio::Execucao fora = apoio::executarPrograma(pasta.caminho(), comando, "1\n" + cinquentaTiros() + "rui\n0\n", 30,
                                                             esperaNotada(espera, PRESSA, {"FALHA=" + caso.falha}));
        close(preso);
        EXPECT_NE(fora.saida.find("(uma palavra): " + ERRO_FICHEIRO), std::string::npos) << caso.descricao;
        EXPECT_EQ(apoio::lerFicheiro(scores), antes) << caso.descricao << ": saved beside a held lock";
    }
}

}  // namespace
