# A distribution builds with flags of its own, say Ubuntu's
# -D_FORTIFY_SOURCE=3 and -O2: they must reach the compiler as given, with
# no optimisation, fortification or warnings-as-errors of the project's
# after them. A build given no flags keeps the project's hardened defaults.
#   -DFONTE=<source dir> -DGERADOR=<generator>
include(${CMAKE_CURRENT_LIST_DIR}/../apoio/pasta_temporaria.cmake)
criar_pasta_temporaria(pasta)

# linha_de_compilacao(<build> <output var>): the command that compiles
# jogo.cpp, as the build's compilation database gives it.
function(linha_de_compilacao construcao variavel)
  if(NOT EXISTS "${construcao}/compile_commands.json")
    falhar("no compilation database in ${construcao}")
  endif()
  file(READ "${construcao}/compile_commands.json" base)
  string(REGEX MATCH "\"command\": \"[^\n]*-c [^\n]*src/jogo\\.cpp\"" linha "${base}")
  if(NOT linha)
    falhar("no compile line for jogo.cpp in:\n${base}")
  endif()
  set(${variavel} "${linha}" PARENT_SCOPE)
endfunction()

# The three configurations at once (one pipeline, whose commands run side
# by side, each with its output thrown away rather than piped into the
# next): with a builder's flags and a build type of None, with them and no
# build type, and with no flags at all.
set(flags CXXFLAGS=-O2\ -D_FORTIFY_SOURCE=3\ -fstack-clash-protection LDFLAGS=-Wl,-z,relro)
set(calado sh -c "exec \"$@\" >/dev/null" sh "${CMAKE_COMMAND}" -E env)
set(comum -G "${GERADOR}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
execute_process(
  COMMAND ${calado} ${flags} "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/distribuicao" ${comum}
          -DCMAKE_BUILD_TYPE=None
  COMMAND ${calado} ${flags} "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/sem_tipo" ${comum}
  COMMAND ${calado} --unset=CXXFLAGS --unset=LDFLAGS "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/simples"
          ${comum}
  RESULTS_VARIABLE resultados OUTPUT_QUIET ERROR_VARIABLE registo)
if(NOT resultados STREQUAL "0;0;0")
  falhar("configure failed (${resultados}):\n${registo}")
endif()
linha_de_compilacao("${pasta}/distribuicao" linha)
if(NOT linha MATCHES " -O2 -D_FORTIFY_SOURCE=3 -fstack-clash-protection ")
  falhar("the builder's flags did not reach the compiler as given:\n${linha}")
endif()
foreach(proibido " -O3" "_FORTIFY_SOURCE=2" "-U_FORTIFY_SOURCE" "-Werror" "-fstack-protector-strong")
  if(linha MATCHES "${proibido}")
    falhar("the project added ${proibido} to the builder's flags:\n${linha}")
  endif()
endforeach()

# And the same with no build type given: still no -O3 of the project's.
linha_de_compilacao("${pasta}/sem_tipo" linha)
if(NOT linha MATCHES " -O2 -D_FORTIFY_SOURCE=3 " OR linha MATCHES " -O3")
  falhar("without a build type, the builder's flags were changed:\n${linha}")
endif()

linha_de_compilacao("${pasta}/simples" linha)
if(NOT linha MATCHES "-fstack-protector-strong" OR NOT linha MATCHES "-D_FORTIFY_SOURCE=2" OR
   NOT linha MATCHES "-O3")
  falhar("a build given no flags lost the hardened, optimised defaults:\n${linha}")
endif()
message("builder's flags kept; defaults without them")
acabar()
