# Every fixed text the game prints, as the tests expect it: the one place to
# change when a text of the game changes (then ./scripts/regravar.sh records
# the sessions again). The C++ tests see each as DIALOGO_<name> in the
# generated dialogo.h; the CMake-script tests include this file.
set(DIALOGO
  MENU A_SAIR INVALIDA INSTRUCOES CABECALHO SEM_PONTUACOES ERRO_FICHEIRO GRAVADA PEDE_NOME FIM_DE_JOGO PONTOS
  LINHA LINHA_NOME LINHA_PONTOS
  INICIO PEDE_TIRO FORA REPETIDO AGUA ACERTOU AFUNDADO AFUNDADO_FIM TIROS AFUNDADOS VITORIA DERROTA)

# The menu as printed before each choice, prompt included, and its answers.
set(DIALOGO_MENU "\n=================================\n           QUIMBERLOSTAN   \n===================================\n1 - Novo Jogo\n2 - Consultar Pontuacoes\n3 - Instrucoes\n0 - Sair\nEscolha uma opcao: ")
set(DIALOGO_A_SAIR "A sair...\n")
set(DIALOGO_INVALIDA "Opcao invalida!\n")
set(DIALOGO_INSTRUCOES "\n--- INSTRUCOES ---\n- Afunde os 10 navios do computador.\n- Coordenadas: Linha Coluna (0-9).\n- Limite: 50 tiros.\n- Mapa: '~' Mar, '*' Agua, 'X' Acerto.\n")

# The table, and the save after a match.
set(DIALOGO_CABECALHO "\n--- TABELA DE PONTUACOES ---\nPos | Nome | Pontos\n-----------------------\n")
# A row of the table: LINHA, its number, LINHA_NOME, the name,
# LINHA_PONTOS, the score and a line break.
set(DIALOGO_LINHA "#")
set(DIALOGO_LINHA_NOME "  | ")
set(DIALOGO_LINHA_PONTOS " | ")
set(DIALOGO_SEM_PONTUACOES "\n--- TABELA DE PONTUACOES ---\nAinda nao existem pontuacoes.\n")
set(DIALOGO_ERRO_FICHEIRO "Erro: Nao foi possivel aceder ao ficheiro.\n")
set(DIALOGO_GRAVADA "Pontuacao gravada com sucesso.\n")
set(DIALOGO_PEDE_NOME "Introduza o seu nome (uma palavra): ")
# Before and after the final score.
set(DIALOGO_FIM_DE_JOGO "\n--- FIM DE JOGO ---\nA sua pontuacao final: ")
set(DIALOGO_PONTOS " pontos\n")

# A match: its start, each shot and its answers, the sunk ship's size
# between AFUNDADO and AFUNDADO_FIM, the status line's two labels, its end.
set(DIALOGO_INICIO "\n--- QUIMBERLOSTAN ---\nAfunde os navios escondidos do computador!\n")
set(DIALOGO_PEDE_TIRO "Coordenadas (Linha Coluna): ")
set(DIALOGO_FORA "Erro: Coordenadas fora do tabuleiro!\n")
set(DIALOGO_REPETIDO "Erro: Ja disparou aqui!\n")
set(DIALOGO_AGUA "\n--> AGUA!\n")
set(DIALOGO_ACERTOU "\n--> ACERTOU!\n")
set(DIALOGO_AFUNDADO "*** NAVIO AFUNDADO! (Tamanho ")
set(DIALOGO_AFUNDADO_FIM ") ***\n")
set(DIALOGO_TIROS "\nTiros: ")
set(DIALOGO_AFUNDADOS " | Afundados: ")
set(DIALOGO_VITORIA "\nPARABENS! Venceu.\n")
set(DIALOGO_DERROTA "\nGAME OVER! Sem tiros.\n")

# dialogo_regex(<output var> <name>): the text as a regular expression that
# matches it alone.
function(dialogo_regex variavel nome)
  string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" padrao "${DIALOGO_${nome}}")
  set(${variavel} "${padrao}" PARENT_SCOPE)
endfunction()

# dialogo_cabecalho(<folder>): writes <folder>/dialogo.h, each text as the
# C++ literal DIALOGO_<name>; only when they change, so nothing is rebuilt
# for nothing.
function(dialogo_cabecalho pasta)
  set(definicoes "")
  foreach(nome IN LISTS DIALOGO)
    set(texto "${DIALOGO_${nome}}")
    string(REPLACE "\\" "\\\\" texto "${texto}")
    string(REPLACE "\"" "\\\"" texto "${texto}")
    string(REPLACE "\n" "\\n" texto "${texto}")
    string(APPEND definicoes "#define DIALOGO_${nome} \"${texto}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${pasta}/dialogo.h
       CONTENT "// Made from tests/apoio/dialogo.cmake: edit that.\n#pragma once\n${definicoes}" @ONLY)
endfunction()
