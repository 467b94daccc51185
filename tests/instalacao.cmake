# Installs the build into a fresh prefix, checks that the game and its
# documents are where they belong, plays the installed game briefly, then
# uninstalls it and checks that nothing of it is left.
#   -DBUILD=<build dir> -DPASTA=<scratch dir> -DBINDIR=<bin dir> -DMANDIR=<man dir>
#   -DDOCDIR=<doc dir>
include(${CMAKE_CURRENT_LIST_DIR}/jogar_instalado.cmake)

file(REMOVE_RECURSE "${PASTA}")
set(prefixo "${PASTA}/prefixo")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefixo}"
                RESULT_VARIABLE resultado OUTPUT_QUIET)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${resultado}")
endif()

set(esperados "${prefixo}/${BINDIR}/quimberlostan" "${prefixo}/${MANDIR}/man6/quimberlostan.6.gz"
              "${prefixo}/${DOCDIR}/copyright" "${prefixo}/${DOCDIR}/changelog.gz")
foreach(ficheiro IN LISTS esperados)
  if(NOT EXISTS "${ficheiro}")
    message(FATAL_ERROR "not installed: ${ficheiro}")
  endif()
endforeach()
jogar_instalado("${prefixo}/${BINDIR}/quimberlostan" "${PASTA}")

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target uninstall
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "uninstall failed:\n${registo}")
endif()
file(GLOB_RECURSE restos LIST_DIRECTORIES false "${prefixo}/*")
if(EXISTS "${prefixo}/${DOCDIR}")
  list(APPEND restos "${prefixo}/${DOCDIR}")
endif()
if(restos)
  message(FATAL_ERROR "left after uninstall: ${restos}")
endif()
