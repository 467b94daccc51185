# A plain "cmake -S . -B build && cmake --build build", as a C++ user types
# it, builds the game and what installing it needs, and no test. Asked for
# with -DBUILD_TESTING=ON where GoogleTest is missing, the tests are left out
# with one message; a configuration that needs them fails.
#   -DFONTE=<source dir>
include(${CMAKE_CURRENT_LIST_DIR}/../apoio/pasta_temporaria.cmake)
criar_pasta_temporaria(pasta)
set(sem_gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)

string(TIMESTAMP inicio "%s")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/simples"
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  falhar("plain configure failed:\n${registo}")
endif()
if(registo MATCHES "GoogleTest")
  falhar("a plain build looked for the tests:\n${registo}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${pasta}/simples" --parallel
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
string(TIMESTAMP fim "%s")
math(EXPR segundos "${fim} - ${inicio}")
if(NOT resultado EQUAL 0 OR NOT EXISTS "${pasta}/simples/quimberlostan")
  falhar("plain build failed:\n${registo}")
endif()
if(registo MATCHES "testes_|gtest" OR EXISTS "${pasta}/simples/tests")
  falhar("a plain build built the tests:\n${registo}")
endif()
message("plain build: the game alone, in ${segundos} s")

# The same build folder configured again, as a user who then asks for the
# tests does; it spares finding the compiler again.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/simples" -DBUILD_TESTING=ON ${sem_gtest}
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
string(REGEX MATCHALL "GoogleTest[^\n]*" avisos "${registo}")
list(LENGTH avisos quantos)
if(NOT resultado EQUAL 0 OR NOT quantos EQUAL 1 OR NOT avisos MATCHES "without its tests")
  falhar("expected one message about the tests, got: ${avisos}\n${registo}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FONTE}" -B "${pasta}/simples" -DBUILD_TESTING=ON
                        ${sem_gtest} -DQUIMBERLOSTAN_EXIGIR_TESTES=ON
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(resultado EQUAL 0 OR NOT registo MATCHES "GoogleTest is missing")
  falhar("a configuration that needs the tests went on without GoogleTest:\n${registo}")
endif()
acabar()
