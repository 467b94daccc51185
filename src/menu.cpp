#include "menu.h"

#include "jogo.h"
#include "scores.h"

namespace {

void mostrarMenu(Saida& saida) {
    escreverTexto(saida,
                  "\n=================================\n"
                  "           QUIMBERLOSTAN   \n"
                  "===================================\n"
                  "1 - Novo Jogo\n"
                  "2 - Consultar Pontuacoes\n"
                  "3 - Instrucoes\n"
                  "0 - Sair\n"
                  "Escolha uma opcao: ");
}

void mostrarInstrucoes(Saida& saida) {
    escreverTexto(saida,
                  "\n--- INSTRUCOES ---\n"
                  "- Afunde os 10 navios do computador.\n"
                  "- Coordenadas: Linha Coluna (0-9).\n"
                  "- Limite: ");
    escreverNumero(saida, MAX_TIROS);
    escreverTexto(saida,
                  " tiros.\n"
                  "- Mapa: '~' Mar, '*' Agua, 'X' Acerto.\n");
}

// Plays a match, then saves its score under the name the player types.
// False when the input ends first: an unfinished match saves nothing.
bool jogarEGravar(Entrada& entrada, Saida& saida) {
    const int pontos = jogarPartida(entrada, saida);
    if (pontos == PARTIDA_INTERROMPIDA) return false;
    escreverTexto(saida, "\n--- FIM DE JOGO ---\nA sua pontuacao final: ");
    escreverNumero(saida, pontos);
    escreverTexto(saida, " pontos\nIntroduza o seu nome (uma palavra): ");

    Jogador jogador{};
    if (lerPalavra(entrada, jogador.nome, sizeof jogador.nome) == Leitura::Fim) return false;
    jogador.pontos = pontos;
    gravarPontuacao(jogador, saida);
    return true;
}

// The input ended at a prompt: the line is ended, so that whatever the
// terminal shows next starts on a line of its own.
void terminarLinha(Saida& saida) { escreverTexto(saida, "\n"); }

}  // namespace

int executarMenu(Entrada& entrada, Saida& saida) {
    int opcao = -1;
    do {
        mostrarMenu(saida);
        const Leitura lida = lerNumero(entrada, opcao);
        if (lida == Leitura::Fim) {
            terminarLinha(saida);
            break;
        }
        if (lida == Leitura::Falhou) {
            descartarPalavra(entrada);
            opcao = -1;
        }

        bool continuar = true;
        switch (opcao) {
            case 0: escreverTexto(saida, "A sair...\n"); break;
            case 1: continuar = jogarEGravar(entrada, saida); break;
            case 2: mostrarTopScores(saida); break;
            case 3: mostrarInstrucoes(saida); break;
            default: escreverTexto(saida, "Opcao invalida!\n"); break;
        }
        if (!continuar) {
            terminarLinha(saida);
            break;
        }
    } while (opcao != 0);
    enviar(saida);
    return 0;
}
