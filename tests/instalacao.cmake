# Builds the game afresh in a scratch folder, installs that build into a
# scratch prefix, checks that the game and its documents are where they
# belong, plays the installed game briefly, then uninstalls it and checks
# that nothing of it is left. The developer's own build folder and its
# install manifest are never touched.
#   -DFONTE=<source dir> -DGERADOR=<generator> -DBINDIR=<bin dir> -DMANDIR=<man dir>
#   -DDOCDIR=<doc dir>
include(${CMAKE_CURRENT_LIST_DIR}/jogar_instalado.cmake)

criar_pasta_temporaria(pasta)
set(construcao "${pasta}/construcao")
set(prefixo "${pasta}/prefixo")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${construcao}" -G "${GERADOR}"
                        -DCMAKE_INSTALL_PREFIX=${prefixo} -DCMAKE_INSTALL_BINDIR=${BINDIR}
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  falhar("configure failed:\n${registo}")
endif()
foreach(passo "--build;${construcao}" "--install;${construcao}")
  execute_process(COMMAND "${CMAKE_COMMAND}" ${passo}
                  RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
  if(NOT resultado EQUAL 0)
    falhar("cmake ${passo} failed: ${resultado}\n${registo}")
  endif()
endforeach()

set(esperados "${prefixo}/${BINDIR}/quimberlostan" "${prefixo}/${MANDIR}/man6/quimberlostan.6.gz"
              "${prefixo}/${DOCDIR}/copyright" "${prefixo}/${DOCDIR}/changelog.gz")
foreach(ficheiro IN LISTS esperados)
  if(NOT EXISTS "${ficheiro}")
    falhar("not installed: ${ficheiro}")
  endif()
endforeach()
jogar_instalado("${prefixo}/${BINDIR}/quimberlostan" "${pasta}")

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${construcao}" --target uninstall
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  falhar("uninstall failed:\n${registo}")
endif()
file(GLOB_RECURSE restos LIST_DIRECTORIES false "${prefixo}/*")
if(EXISTS "${prefixo}/${DOCDIR}")
  list(APPEND restos "${prefixo}/${DOCDIR}")
endif()
if(restos)
  falhar("left after uninstall: ${restos}")
endif()
acabar()
