# jogar_instalado(<executable> <scratch dir>): the game must exist, show its
# instructions, leave with status 0, and write nothing where it ran.
include(${CMAKE_CURRENT_LIST_DIR}/../apoio/pasta_temporaria.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../apoio/dialogo.cmake)

function(jogar_instalado executavel pasta)
  if(NOT EXISTS "${executavel}")
    falhar("game not installed at ${executavel}")
  endif()
  file(MAKE_DIRECTORY "${pasta}/jogo")
  file(WRITE "${pasta}/entrada" "3\n0\n")
  execute_process(COMMAND "${executavel}" INPUT_FILE "${pasta}/entrada"
                  WORKING_DIRECTORY "${pasta}/jogo" TIMEOUT 30
                  OUTPUT_VARIABLE saida RESULT_VARIABLE resultado)
  if(NOT resultado EQUAL 0)
    falhar("installed game exited with ${resultado}")
  endif()
  dialogo_regex(instrucoes INSTRUCOES)
  dialogo_regex(menu MENU)
  dialogo_regex(sair A_SAIR)
  if(NOT saida MATCHES "${instrucoes}${menu}${sair}$")
    falhar("unexpected output from the installed game:\n${saida}")
  endif()
endfunction()
