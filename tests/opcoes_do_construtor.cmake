# A distribution builds with flags of its own, say Ubuntu's
# -D_FORTIFY_SOURCE=3 and -O2: they must reach the compiler as given, with
# no optimisation, fortification or warnings-as-errors of the project's
# after them. A build given no flags keeps the project's hardened defaults.
#   -DFONTE=<source dir> -DGERADOR=<generator>
include(${CMAKE_CURRENT_LIST_DIR}/pasta_temporaria.cmake)
criar_pasta_temporaria(pasta)

# linha_de_compilacao(<build> <output var>): the command that compiled jogo.cpp.
function(linha_de_compilacao construcao variavel)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${construcao}" --target quimberlostan --verbose
                  RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
  if(NOT resultado EQUAL 0)
    falhar("build failed:\n${registo}")
  endif()
  string(REGEX MATCH "[^\n]*-c [^\n]*src/jogo\\.cpp[^\n]*" linha "${registo}")
  if(NOT linha)
    falhar("no compile line for jogo.cpp in:\n${registo}")
  endif()
  set(${variavel} "${linha}" PARENT_SCOPE)
endfunction()

set(ENV{CXXFLAGS} "-O2 -D_FORTIFY_SOURCE=3 -fstack-clash-protection")
set(ENV{LDFLAGS} "-Wl,-z,relro")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/distribuicao" -G "${GERADOR}"
                        -DCMAKE_BUILD_TYPE=None
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  falhar("configure failed:\n${registo}")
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
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/sem_tipo" -G "${GERADOR}"
                RESULT_VARIABLE resultado OUTPUT_QUIET ERROR_QUIET)
linha_de_compilacao("${pasta}/sem_tipo" linha)
if(NOT linha MATCHES " -O2 -D_FORTIFY_SOURCE=3 " OR linha MATCHES " -O3")
  falhar("without a build type, the builder's flags were changed:\n${linha}")
endif()

unset(ENV{CXXFLAGS})
unset(ENV{LDFLAGS})
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/simples" -G "${GERADOR}"
                RESULT_VARIABLE resultado OUTPUT_QUIET ERROR_QUIET)
linha_de_compilacao("${pasta}/simples" linha)
if(NOT linha MATCHES "-fstack-protector-strong" OR NOT linha MATCHES "-D_FORTIFY_SOURCE=2" OR
   NOT linha MATCHES "-O3")
  falhar("a build given no flags lost the hardened, optimised defaults:\n${linha}")
endif()
message("builder's flags kept; defaults without them")
acabar()
