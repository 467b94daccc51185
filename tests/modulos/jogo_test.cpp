#include "jogo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apoio.h"
#include "frota.h"
#include "memoria.h"

namespace {

using apoio::Celula;
using apoio::celulasDe;
using apoio::celulasDeMar;
using apoio::celulasDosNavios;
using apoio::comoTiros;
using apoio::frotaDaSemente;
using apoio::contar;
using apoio::Mesa;

struct Resultado {
    int pontos;
    std::string saida;
};

Resultado jogar(std::uint32_t semente, const std::string& entrada) {
    semearGerador(semente);
    apoio::ConsolaDeMemoria consola(entrada);
    const int pontos = jogarPartida(consola.entrada(), consola.saida());
    return {pontos, consola.texto()};
}

std::string mostrar(const Tabuleiro& tabuleiro, int revelar) {
    return apoio::escritoPor([&](Saida& saida) { mostrarTabuleiro(tabuleiro, revelar, saida); });
}

void juntarPedaco(void* pedacos, const char* dados, long tamanho) {
    static_cast<std::vector<std::string>*>(pedacos)->emplace_back(dados, static_cast<std::size_t>(tamanho));
}

// The pieces a writer that already holds antes bytes sends, one by one,
// those bytes first, when escrever writes on it and it is sent at the end.
template <typename Escrever>
std::vector<std::string> pedacosDepoisDe(long antes, Escrever escrever) {
    std::vector<std::string> pedacos;
    auto saida = std::make_unique<Saida>();
    abrirSaida(*saida, juntarPedaco, &pedacos);
    const std::string enchimento(static_cast<std::size_t>(antes), '.');
    escreverBytes(*saida, enchimento.data(), antes);
    escrever(*saida);
    enviar(*saida);
    return pedacos;
}

Tabuleiro vazio() {
    Tabuleiro tabuleiro;
    inicializarTabuleiro(tabuleiro);
    return tabuleiro;
}

// ---------------------------------------------------------------- the board

TEST(Tabuleiro, ComecaTodoMar) {
    Tabuleiro tabuleiro;
    for (auto& linha : tabuleiro.celula)
        for (char& c : linha) c = ACERTO;
    inicializarTabuleiro(tabuleiro);
    EXPECT_EQ(celulasDeMar(tabuleiro).size(), 100u);
}

struct Posicao {
    int linha, coluna, tamanho, orientacao, esperado;
};

TEST(VerificarPosicao, LimitesDoTabuleiroVazio) {
    const Tabuleiro tabuleiro = vazio();
    // clang-format off
    const Posicao casos[] = {
        {0, 6, 4, 1, 1}, {0, 7, 4, 1, 0},  // horizontal: last column 9 fits, 10 does not
        {6, 0, 4, 0, 1}, {7, 0, 4, 0, 0},  // vertical likewise
        {7, 0, 4, 5, 0},                   // any orientation but 1 runs down the column
        {9, 9, 1, 1, 1}, {9, 9, 1, 0, 1}, {9, 9, 2, 1, 0}, {9, 9, 2, 0, 0},
        {0, 0, 10, 1, 1}, {0, 0, 11, 1, 0},
        {-1, 0, 1, 1, 0}, {0, -1, 1, 0, 0}, {10, 0, 1, 1, 0}, {0, 10, 1, 0, 0}, {0, 0, 0, 1, 0},
    };
    // clang-format on
    for (const Posicao& p : casos)
        EXPECT_EQ(verificarPosicao(tabuleiro, p.linha, p.coluna, p.tamanho, p.orientacao),
                  p.esperado)
            << p.linha << "," << p.coluna << " size " << p.tamanho << " orient " << p.orientacao;
}

TEST(VerificarPosicao, RecusaSobreposicaoMasAceitaEncostar) {
    Tabuleiro tabuleiro = vazio();
    tabuleiro.celula[5][5] = NAVIO;
    const Posicao casos[] = {
        {5, 3, 4, 1, 0},  // crosses the ship though its other cells are sea
        {2, 5, 4, 0, 0},  // ends on it from above
        {5, 5, 1, 1, 0},  // the very cell
        {5, 6, 3, 1, 1},  // end to end on its right
        {5, 2, 3, 1, 1},  // end to end on its left
        {2, 5, 3, 0, 1},  // just above it
        {4, 4, 1, 1, 1},  // corner
        {4, 3, 4, 1, 1},  // side by side along the row above
    };
    for (const Posicao& p : casos)
        EXPECT_EQ(verificarPosicao(tabuleiro, p.linha, p.coluna, p.tamanho, p.orientacao),
                  p.esperado)
            << p.linha << "," << p.coluna << " size " << p.tamanho << " orient " << p.orientacao;
    EXPECT_EQ(tabuleiro.celula[5][5], NAVIO);
    EXPECT_EQ(celulasDeMar(tabuleiro).size(), 99u);  // nothing written
}

TEST(VerificarPosicao, SoMarContaComoLivre) {
    for (char codigo : {AGUA, ACERTO}) {
        Tabuleiro tabuleiro = vazio();
        tabuleiro.celula[0][3] = codigo;
        EXPECT_EQ(verificarPosicao(tabuleiro, 0, 0, 4, 1), 0) << codigo;
    }
}

TEST(ColocarFrota, VinteCelulasDeNavioSempreDentroEPelaOrdem) {
    for (std::uint32_t semente = 0; semente < 300; ++semente) {
        const Mesa mesa = frotaDaSemente(semente);
        std::set<Celula> dosNavios;
        for (int i = 0; i < NUM_NAVIOS; ++i) {
            const Navio& navio = mesa.frota[i];
            EXPECT_EQ(navio.tamanho, tamanhosFrota[i]);
            EXPECT_EQ(navio.acertos, 0);
            EXPECT_TRUE(navio.orientacao == 0 || navio.orientacao == 1);
            const int fim = (navio.orientacao == 1 ? navio.coluna : navio.linha) + navio.tamanho;
            EXPECT_LE(fim, TAM_TABULEIRO) << "seed " << semente << " ship " << i;
            for (Celula c : celulasDe(navio)) {
                EXPECT_TRUE(dosNavios.insert(c).second) << "ships overlap, seed " << semente;
                EXPECT_EQ(mesa.tabuleiro.celula[c.first][c.second], NAVIO);
            }
        }
        // The ships' cells are exactly the N cells; all the rest is sea.
        EXPECT_EQ(dosNavios.size(), 20u);
        EXPECT_EQ(celulasDeMar(mesa.tabuleiro).size(), 80u) << "seed " << semente;
    }
}

TEST(ColocarFrota, MesmaSementeMesmaFrota) {
    const Mesa a = frotaDaSemente(2026);
    const Mesa b = frotaDaSemente(2026);
    const Mesa c = frotaDaSemente(2027);
    EXPECT_EQ(mostrar(a.tabuleiro, 1), mostrar(b.tabuleiro, 1));
    for (int i = 0; i < NUM_NAVIOS; ++i) {
        EXPECT_EQ(a.frota[i].linha, b.frota[i].linha);
        EXPECT_EQ(a.frota[i].coluna, b.frota[i].coluna);
        EXPECT_EQ(a.frota[i].orientacao, b.frota[i].orientacao);
    }
    EXPECT_NE(mostrar(a.tabuleiro, 1), mostrar(c.tabuleiro, 1));
}

TEST(MostrarTabuleiro, EscondeOsNaviosOuRevelaOs) {
    Tabuleiro tabuleiro = vazio();
    tabuleiro.celula[0][0] = NAVIO;
    tabuleiro.celula[0][1] = ACERTO;
    tabuleiro.celula[2][7] = AGUA;
    tabuleiro.celula[9][9] = NAVIO;
    const std::string escondido =
        "\n   0 1 2 3 4 5 6 7 8 9 \n"
        "0  ~ X ~ ~ ~ ~ ~ ~ ~ ~ \n"
        "1  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ \n"
        "2  ~ ~ ~ ~ ~ ~ ~ * ~ ~ \n"
        "3  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ \n"
        "4  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ \n"
        "5  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ \n"
        "6  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ \n"
        "7  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ \n"
        "8  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ \n"
        "9  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ \n";
    std::string revelado = escondido;
    revelado[revelado.find("0  ~") + 3] = 'N';
    revelado[revelado.rfind("~ \n")] = 'N';
    EXPECT_EQ(mostrar(tabuleiro, 0), escondido);
    EXPECT_EQ(mostrar(tabuleiro, 1), revelado);
    EXPECT_EQ(mostrar(tabuleiro, 2), escondido);  // only 1 reveals

    // Every code in every cell, hidden and revealed: four boards, each
    // cell's code moving on by one from a board to the next.
    const char codigos[] = {MAR, NAVIO, AGUA, ACERTO};
    for (int volta = 0; volta < 4; ++volta) {
        Tabuleiro todos;
        std::string escondidas[10], reveladas[10];
        for (int l = 0; l < TAM_TABULEIRO; ++l)
            for (int c = 0; c < TAM_TABULEIRO; ++c) {
                const char codigo = codigos[(l + c + volta) % 4];
                todos.celula[l][c] = codigo;
                reveladas[l] += codigo;
                escondidas[l] += codigo == NAVIO ? MAR : codigo;
            }
        EXPECT_EQ(mostrar(todos, 0), apoio::desenho(escondidas)) << "board " << volta;
        EXPECT_EQ(mostrar(todos, 1), apoio::desenho(reveladas)) << "board " << volta;
    }
}

// ------------------------------------------------------------ shot checking

TEST(ValidarJogada, ForaDoTabuleiroOuJaDisparado) {
    Tabuleiro tabuleiro = vazio();
    tabuleiro.celula[3][3] = AGUA;
    tabuleiro.celula[4][4] = ACERTO;
    tabuleiro.celula[5][5] = NAVIO;
    const std::string& fora = apoio::FORA;
    const std::string& repetido = apoio::REPETIDO;
    // clang-format off
    const struct {
        int linha, coluna, esperado;
        std::string mensagem;
    } casos[] = {
        {0, 0, 1, ""},   {9, 9, 1, ""},   {5, 5, 1, ""},  // sea and hidden ship may be shot
        {-1, 5, 0, fora}, {10, 0, 0, fora}, {0, 10, 0, fora}, {5, -1, 0, fora},
        {2147483647, 0, 0, fora}, {0, -2147483647 - 1, 0, fora},
        {3, 3, 0, repetido}, {4, 4, 0, repetido},
    };
    // clang-format on
    for (const auto& caso : casos) {
        int resposta = -1;
        const std::string escrito = apoio::escritoPor([&](Saida& saida) {
            resposta = validarJogada(caso.linha, caso.coluna, tabuleiro, saida);
        });
        EXPECT_EQ(resposta, caso.esperado) << caso.linha << " " << caso.coluna;
        EXPECT_EQ(escrito, caso.mensagem) << caso.linha << " " << caso.coluna;
    }
}

// ---------------------------------------------------------- whole matches

const std::uint32_t SEMENTE = 12345;

TEST(JogarPartida, PrimeiroTurnoMostraBannerTabuleiroEstado) {
    const Resultado r = jogar(SEMENTE, "");
    const std::string mar(10, '~');
    const std::string linhas[10] = {mar, mar, mar, mar, mar, mar, mar, mar, mar, mar};
    EXPECT_EQ(r.pontos, PARTIDA_INTERROMPIDA);
    EXPECT_EQ(r.saida,
              apoio::INICIO + apoio::desenho(linhas) + apoio::linhaDeEstado(0, 0) + apoio::PEDE_TIRO);

    // The same turn on a writer that already holds anything up to a full
    // buffer, so that its end falls at each byte of the turn: the same
    // bytes, sent in the same pieces as the turn's text written as one.
    const long turno = static_cast<long>(r.saida.size());
    for (long antes = TAM_BUFFER_SAIDA - turno; antes <= TAM_BUFFER_SAIDA; ++antes) {
        const std::vector<std::string> vistos = pedacosDepoisDe(antes, [](Saida& saida) {
            semearGerador(SEMENTE);
            Memoria nada{"", 0, 0};
            auto entrada = std::make_unique<Entrada>();
            abrirEntradaMemoria(*entrada, nada, &saida);
            jogarPartida(*entrada, saida);
        });
        const std::vector<std::string> esperados =
            pedacosDepoisDe(antes, [&](Saida& saida) { escreverBytes(saida, r.saida.data(), turno); });
        ASSERT_EQ(vistos, esperados) << antes << " bytes before the turn";
    }
}

TEST(JogarPartida, VitoriaEmVinteTirosValeMilETrezentos) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    const Resultado r = jogar(SEMENTE, comoTiros(celulasDosNavios(mesa)));
    EXPECT_EQ(r.pontos, 1300);
    EXPECT_EQ(contar(r.saida, apoio::ACERTOU), 20);
    EXPECT_EQ(contar(r.saida, apoio::AGUA), 0);
    EXPECT_EQ(contar(r.saida, apoio::linhaDeEstado(19, 9)), 1);
    EXPECT_EQ(contar(r.saida, apoio::TIROS + "20/"), 0);  // no turn after the win
    EXPECT_EQ(contar(r.saida, apoio::DERROTA), 0);
    // Ends on the win line: no board is printed after a win.
    const std::string fim = apoio::ACERTOU + apoio::afundado(1) + apoio::VITORIA;
    ASSERT_GE(r.saida.size(), fim.size());
    EXPECT_EQ(r.saida.substr(r.saida.size() - fim.size()), fim);
}

TEST(JogarPartida, CadaNavioAfundaUmaVezNaSuaUltimaCelula) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    const Resultado r = jogar(SEMENTE, comoTiros(celulasDosNavios(mesa)));
    // The ships are shot in fleet order, so the sunk lines follow the fleet's
    // sizes, each right after the hit on that ship's last cell.
    std::string esperado;
    for (int tamanho : tamanhosFrota) {
        for (int i = 1; i < tamanho; ++i) esperado += "ACERTOU;";
        esperado += "ACERTOU;AFUNDADO " + std::to_string(tamanho) + ";";
    }
    std::string visto;
    std::istringstream linhas(r.saida);
    for (std::string linha; std::getline(linhas, linha);) {
        if ("\n" + linha + "\n" == apoio::ACERTOU) visto += "ACERTOU;";
        if (linha.rfind(apoio::AFUNDADO, 0) == 0) visto += "AFUNDADO " + linha.substr(apoio::AFUNDADO.size(), 1) + ";";
    }
    EXPECT_EQ(visto, esperado);
    EXPECT_EQ(contar(r.saida, apoio::ACERTOU + apoio::afundado(1)), 4);
}

// A hit counts for the ship it hit alone, even where another ship's end
// is the next cell along: a ship down a column with another ship's cell
// right below its last one.
TEST(JogarPartida, AcertoSoContaParaONavioAtingido) {
    for (std::uint32_t semente = 0; semente < 5000; ++semente) {
        const Mesa mesa = frotaDaSemente(semente);
        for (const Navio& a : mesa.frota) {
            if (a.orientacao == 1 || a.linha + a.tamanho >= TAM_TABULEIRO) continue;
            const Celula abaixo{a.linha + a.tamanho, a.coluna};
            for (const Navio& b : mesa.frota) {
                const std::vector<Celula> deB = celulasDe(b);
                if (&b == &a || std::find(deB.begin(), deB.end(), abaixo) == deB.end()) continue;
                // All of b, then all of a but its last cell: only b is sunk.
                std::vector<Celula> deA = celulasDe(a);
                deA.pop_back();
                std::vector<Celula> tiros = deB;
                tiros.insert(tiros.end(), deA.begin(), deA.end());
                const Resultado r = jogar(semente, comoTiros(tiros));
                EXPECT_EQ(contar(r.saida, apoio::AFUNDADO), 1) << "seed " << semente;
                EXPECT_EQ(contar(r.saida, apoio::linhaDeEstado(static_cast<int>(tiros.size()), 1)), 1)
                    << "seed " << semente;
                return;
            }
        }
    }
    FAIL() << "no fleet with a ship right below another's end";
}

TEST(JogarPartida, VitoriaNoQuinquagesimoTiroValeMilSemGameOver) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    std::vector<Celula> tiros = celulasDeMar(mesa.tabuleiro);
    tiros.resize(30);
    for (Celula c : celulasDosNavios(mesa)) tiros.push_back(c);
    const Resultado r = jogar(SEMENTE, comoTiros(tiros));
    EXPECT_EQ(r.pontos, 1000);
    EXPECT_EQ(contar(r.saida, apoio::AGUA), 30);
    EXPECT_EQ(contar(r.saida, apoio::linhaDeEstado(49, 9)), 1);
    EXPECT_EQ(contar(r.saida, apoio::VITORIA), 1);
    EXPECT_EQ(contar(r.saida, apoio::DERROTA), 0);
}

TEST(JogarPartida, DerrotaValeCemPorNavioEMostraOsNavios) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    // Sink the three longest ships (10 cells), then miss 40 times.
    std::vector<Celula> tiros;
    for (int i = 0; i < 3; ++i)
        for (Celula c : celulasDe(mesa.frota[i])) tiros.push_back(c);
    const std::vector<Celula> mar = celulasDeMar(mesa.tabuleiro);
    tiros.insert(tiros.end(), mar.begin(), mar.begin() + 40);
    const Resultado r = jogar(SEMENTE, comoTiros(tiros) + "9 9\n");

    EXPECT_EQ(r.pontos, 300);
    EXPECT_EQ(contar(r.saida, apoio::AFUNDADO), 3);
    EXPECT_EQ(contar(r.saida, apoio::linhaDeEstado(49, 3)), 1);
    EXPECT_EQ(contar(r.saida, apoio::VITORIA), 0);

    // The revealed board: hits and misses as shot, every unhit ship cell as N.
    Tabuleiro esperado = mesa.tabuleiro;
    for (auto [l, c] : tiros)
        esperado.celula[l][c] = esperado.celula[l][c] == NAVIO ? ACERTO : AGUA;
    const std::string fim = apoio::DERROTA + mostrar(esperado, 1);
    ASSERT_GE(r.saida.size(), fim.size());
    EXPECT_EQ(r.saida.substr(r.saida.size() - fim.size()), fim);
    EXPECT_EQ(contar(fim, "N"), 10);
}

TEST(JogarPartida, DerrotaSemAfundarNadaValeZero) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    std::vector<Celula> mar = celulasDeMar(mesa.tabuleiro);
    mar.resize(50);
    const Resultado r = jogar(SEMENTE, comoTiros(mar));
    EXPECT_EQ(r.pontos, 0);
    EXPECT_EQ(contar(r.saida, apoio::DERROTA), 1);
}

TEST(JogarPartida, TirosRecusadosNaoGastamTiros) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    const std::vector<Celula> navios = celulasDosNavios(mesa);
    const Celula agua = celulasDeMar(mesa.tabuleiro).front();
    const std::string primeiro = std::to_string(navios[0].first) + " " +
                                 std::to_string(navios[0].second) + "\n";
    const std::string naAgua = std::to_string(agua.first) + " " + std::to_string(agua.second) + "\n";
    // Before every valid shot: off-board, garbage, and repeats of cells already shot.
    const std::string entrada = "10 0\n-1 5\n99999999999 0\n2,7\nabc\n" + naAgua + primeiro +
                                naAgua + primeiro + comoTiros({navios.begin() + 1, navios.end()});
    const Resultado r = jogar(SEMENTE, entrada);

    EXPECT_EQ(r.pontos, 1300 - 10);  // the one shot into the sea; the rest cost nothing
    EXPECT_EQ(contar(r.saida, apoio::FORA), 3);
    EXPECT_EQ(contar(r.saida, apoio::REPETIDO), 2);
    // Refusals and unreadable input ask again without drawing the board again.
    EXPECT_EQ(contar(r.saida, apoio::TIROS + "0/"), 1);
    EXPECT_EQ(contar(r.saida, apoio::linhaDeEstado(0, 0) + apoio::PEDE_TIRO + apoio::FORA + apoio::PEDE_TIRO +
                                  apoio::FORA + apoio::PEDE_TIRO + apoio::FORA +
                                  apoio::PEDE_TIRO +  // 2,7: silently asked again
                                  apoio::PEDE_TIRO +  // abc
                                  apoio::PEDE_TIRO + apoio::AGUA),
              1);
}

TEST(JogarPartida, LinhaPrimeiroDepoisColuna) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    // A sea cell off the diagonal, so that row and column cannot be confused.
    Celula alvo{-1, -1};
    for (Celula c : celulasDeMar(mesa.tabuleiro))
        if (c.first != c.second && mesa.tabuleiro.celula[c.second][c.first] == MAR) {
            alvo = c;
            break;
        }
    ASSERT_NE(alvo.first, -1);
    // Row and column typed on separate lines make one shot.
    const Resultado r =
        jogar(SEMENTE, std::to_string(alvo.first) + "\n" + std::to_string(alvo.second) + "\n");
    std::string linhas[10];
    for (auto& linha : linhas) linha = std::string(10, '~');
    linhas[alvo.first][alvo.second] = '*';
    EXPECT_EQ(contar(r.saida, apoio::AGUA + apoio::desenho(linhas) + apoio::linhaDeEstado(1, 0)), 1);
}

TEST(JogarPartida, XSeteDeitaForaOXEUsaOSeteComoLinha) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    const Celula agua = celulasDeMar(mesa.tabuleiro).back();
    const Resultado r = jogar(SEMENTE, "x " + std::to_string(agua.first) + " " +
                                           std::to_string(agua.second) + "\n");
    EXPECT_EQ(contar(r.saida, apoio::PEDE_TIRO + apoio::PEDE_TIRO + apoio::AGUA), 1);
    EXPECT_EQ(contar(r.saida, apoio::TIROS + "1/"), 1);
}

TEST(JogarPartida, FimDaEntradaInterrompeAPartida) {
    const Mesa mesa = frotaDaSemente(SEMENTE);
    const Celula agua = celulasDeMar(mesa.tabuleiro).front();
    for (const std::string& resto : {std::string(""), std::string(" 3"), std::string(" x")}) {
        const Resultado r = jogar(SEMENTE, std::to_string(agua.first) + " " +
                                               std::to_string(agua.second) + "\n" + resto);
        EXPECT_EQ(r.pontos, PARTIDA_INTERROMPIDA) << resto;
        EXPECT_EQ(contar(r.saida, apoio::TIROS + "1/"), 1) << resto;
    }
}

}  // namespace
