# Installs the build into a fresh prefix, checks the game and its manual page
# are where they belong, and plays the installed game briefly.
#   -DBUILD=<build dir> -DPASTA=<scratch dir> -DBINDIR=<bin dir> -DMANDIR=<man dir>
include(${CMAKE_CURRENT_LIST_DIR}/jogar_instalado.cmake)

file(REMOVE_RECURSE "${PASTA}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PASTA}/prefixo"
                RESULT_VARIABLE resultado OUTPUT_QUIET)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${resultado}")
endif()

set(manual "${PASTA}/prefixo/${MANDIR}/man6/quimberlostan.6")
if(NOT EXISTS "${manual}")
  message(FATAL_ERROR "manual page not installed at ${manual}")
endif()
jogar_instalado("${PASTA}/prefixo/${BINDIR}/quimberlostan" "${PASTA}")
