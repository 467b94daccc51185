#include "menu.h"

#include "consola.h"
#include "jogo.h"
#include "scores.h"

namespace {

void mostrarMenu(std::ostream& saida) {
    saida << "\n=================================\n"
             "           QUIMBERLOSTAN   \n"
             "===================================\n"
             "1 - Novo Jogo\n"
             "2 - Consultar Pontuacoes\n"
             "3 - Instrucoes\n"
             "0 - Sair\n"
             "Escolha uma opcao: "
          << std::flush;
}

void mostrarInstrucoes(std::ostream& saida) {
    saida << "\n--- INSTRUCOES ---\n"
             "- Afunde os 10 navios do computador.\n"
             "- Coordenadas: Linha Coluna (0-9).\n"
             "- Limite: "
          << MAX_TIROS
          << " tiros.\n"
             "- Mapa: '~' Mar, '*' Agua, 'X' Acerto.\n";
}

// Plays a match, then saves its score under the name the player types.
// False when the input ends first: an unfinished match saves nothing.
bool jogarEGravar(std::istream& entrada, std::ostream& saida) {
    const int pontos = jogarPartida(entrada, saida);
    if (pontos == PARTIDA_INTERROMPIDA) return false;
    saida << "\n--- FIM DE JOGO ---\n"
          << "A sua pontuacao final: " << pontos << " pontos\n"
          << "Introduza o seu nome (uma palavra): " << std::flush;

    Jogador jogador{};
    if (lerPalavra(entrada, jogador.nome, sizeof jogador.nome) == Leitura::Fim) return false;
    jogador.pontos = pontos;
    gravarPontuacao(jogador, saida);
    return true;
}

}  // namespace

int executarMenu(std::istream& entrada, std::ostream& saida) {
    int opcao = -1;
    do {
        mostrarMenu(saida);
        const Leitura lida = lerNumero(entrada, opcao);
        if (lida == Leitura::Fim) break;
        if (lida == Leitura::Falhou) {
            descartarPalavra(entrada);
            opcao = -1;
        }

        bool continuar = true;
        switch (opcao) {
            case 0: saida << "A sair...\n"; break;
            case 1: continuar = jogarEGravar(entrada, saida); break;
            case 2: mostrarTopScores(saida); break;
            case 3: mostrarInstrucoes(saida); break;
            default: saida << "Opcao invalida!\n"; break;
        }
        if (!continuar) break;
    } while (opcao != 0);
    saida.flush();
    return 0;
}
