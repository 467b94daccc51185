# Builds the game afresh in a scratch folder, installs that build into a
# scratch prefix, checks that the game and its documents are where they
# belong, plays the installed game briefly, then uninstalls it and checks
# that nothing of it is left. The developer's own build folder and its
# install manifest are never touched.
#   -DFONTE=<source dir> -DGERADOR=<generator> -DBINDIR=<bin dir> -DMANDIR=<man dir>
#   -DDATADIR=<data dir> -DLIBEXECDIR=<libexec dir>
include(${CMAKE_CURRENT_LIST_DIR}/jogar_instalado.cmake)

criar_pasta_temporaria(pasta)
set(construcao "${pasta}/construcao")
set(prefixo "${pasta}/prefixo")
# Configured for the default prefix and installed elsewhere with --prefix,
# as "cmake --install build --prefix ~/.local" does.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${construcao}" -G "${GERADOR}"
                        -DCMAKE_INSTALL_BINDIR=${BINDIR}
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  falhar("configure failed:\n${registo}")
endif()
# A folder of the prefix that was there before the install, empty, and one
# holding something of the user's: both stay after the uninstall.
file(MAKE_DIRECTORY "${prefixo}/${DATADIR}/applications" "${prefixo}/${MANDIR}")
file(WRITE "${prefixo}/${MANDIR}/do-utilizador" "")
foreach(passo "--build;${construcao}" "--install;${construcao};--prefix;${prefixo}")
  execute_process(COMMAND "${CMAKE_COMMAND}" ${passo}
                  RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
  if(NOT resultado EQUAL 0)
    falhar("cmake ${passo} failed: ${resultado}\n${registo}")
  endif()
endforeach()

set(esperados "${prefixo}/${BINDIR}/quimberlostan" "${prefixo}/${MANDIR}/man6/quimberlostan.6.gz"
              "${prefixo}/${MANDIR}/pt/man6/quimberlostan.6.gz"
              "${prefixo}/${DATADIR}/applications/org.example.quimberlostan.desktop"
              "${prefixo}/${DATADIR}/metainfo/org.example.quimberlostan.metainfo.xml"
              "${prefixo}/${DATADIR}/icons/hicolor/scalable/apps/quimberlostan.svg"
              "${prefixo}/${LIBEXECDIR}/quimberlostan/quimberlostan-menu")
foreach(ficheiro IN LISTS esperados)
  if(NOT EXISTS "${ficheiro}")
    falhar("not installed: ${ficheiro}")
  endif()
endforeach()
jogar_instalado("${prefixo}/${BINDIR}/quimberlostan" "${pasta}")
# The menu's launcher starts the installed game, and plays in the player's
# data folder.
file(READ "${prefixo}/${LIBEXECDIR}/quimberlostan/quimberlostan-menu" lancador)
if(NOT lancador MATCHES "exec \"${prefixo}/${BINDIR}/quimberlostan\"")
  falhar("the launcher does not start the installed game:\n${lancador}")
endif()
file(READ "${prefixo}/${DATADIR}/applications/org.example.quimberlostan.desktop" entrada)
if(NOT entrada MATCHES "\nExec=${prefixo}/${LIBEXECDIR}/quimberlostan/quimberlostan-menu\n")
  falhar("the menu entry does not start the installed launcher:\n${entrada}")
endif()
file(WRITE "${pasta}/entrada" "3\n0\n")
set(ENV{XDG_DATA_HOME} "${pasta}/dados")  # never the developer's own
execute_process(COMMAND "${prefixo}/${LIBEXECDIR}/quimberlostan/quimberlostan-menu" INPUT_FILE "${pasta}/entrada"
                WORKING_DIRECTORY "${pasta}" OUTPUT_VARIABLE saida RESULT_VARIABLE resultado)
dialogo_regex(sair A_SAIR)
if(NOT resultado EQUAL 0 OR NOT saida MATCHES "${sair}$")
  falhar("the installed launcher did not start the game (${resultado}):\n${saida}")
endif()
if(NOT IS_DIRECTORY "${pasta}/dados/quimberlostan")
  falhar("the launcher did not make the player's folder")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${construcao}" --target uninstall
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  falhar("uninstall failed:\n${registo}")
endif()
file(GLOB_RECURSE restos LIST_DIRECTORIES false "${prefixo}/*")
if(EXISTS "${prefixo}/${LIBEXECDIR}/quimberlostan")
  list(APPEND restos "${prefixo}/${LIBEXECDIR}/quimberlostan")
endif()
if(NOT restos STREQUAL "${prefixo}/${MANDIR}/do-utilizador")
  falhar("left after uninstall, or removed: ${restos}")
endif()
# Every folder the install made is gone; those that were there stay.
file(GLOB_RECURSE pastas LIST_DIRECTORIES true "${prefixo}/*")
list(FILTER pastas EXCLUDE REGEX "/do-utilizador$")
list(SORT pastas)
set(ficam "${prefixo}/${DATADIR}" "${prefixo}/${DATADIR}/applications" "${prefixo}/${MANDIR}")
list(REMOVE_DUPLICATES ficam)
list(SORT ficam)
if(NOT pastas STREQUAL ficam)
  falhar("the folders after uninstall should be ${ficam}, and are ${pastas}")
endif()
acabar()
