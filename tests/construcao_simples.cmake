# A plain "cmake -S . -B build && cmake --build build", as a C++ user types
# it, builds the game even where GoogleTest is missing, and says once that
# the tests are left out; a configuration that asks for the tests fails.
#   -DFONTE=<source dir> -DPASTA=<scratch dir>
file(REMOVE_RECURSE "${PASTA}")
set(sem_gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${PASTA}/simples" ${sem_gtest}
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "plain configure failed:\n${registo}")
endif()
string(REGEX MATCHALL "GoogleTest[^\n]*" avisos "${registo}")
list(LENGTH avisos quantos)
if(NOT quantos EQUAL 1 OR NOT avisos MATCHES "without its tests")
  message(FATAL_ERROR "expected one message about the tests, got: ${avisos}\n${registo}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${PASTA}/simples" --parallel
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0 OR NOT EXISTS "${PASTA}/simples/quimberlostan")
  message(FATAL_ERROR "plain build failed:\n${registo}")
endif()
message("${avisos}; game built")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${PASTA}/exigente" ${sem_gtest}
                        -DQUIMBERLOSTAN_EXIGIR_TESTES=ON
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(resultado EQUAL 0 OR NOT registo MATCHES "GoogleTest is missing")
  message(FATAL_ERROR "a configuration that needs the tests went on without GoogleTest:\n${registo}")
endif()
