# Builds the Windows ZIP twice, checks that both come out the same, checks
# what it holds, unpacks it and plays the unpacked .exe under Wine: the
# instructions, then a whole match saved and listed, each line ended with
# CRLF as a Windows console and text file want.
# It works in a scratch folder of its own.
#   -DBUILD=<build dir> -DCPACK=<cpack> -DWINE=<wine> -DVERSAO=<version>
include(${CMAKE_CURRENT_LIST_DIR}/pasta_temporaria.cmake)
criar_pasta_temporaria(PASTA)
execute_process(COMMAND "${CPACK}" -G ZIP -B "${PASTA}" --config "${BUILD}/CPackConfig.cmake"
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
set(zip "${PASTA}/quimberlostan-${VERSAO}-win64.zip")
if(NOT resultado EQUAL 0 OR NOT EXISTS "${zip}")
  falhar("cpack did not make ${zip}:\n${registo}")
endif()
# Made again a second later, it must be the same, byte for byte.
execute_process(COMMAND sleep 1)
execute_process(COMMAND "${CPACK}" -G ZIP -B "${PASTA}/outra" --config "${BUILD}/CPackConfig.cmake"
                RESULT_VARIABLE resultado OUTPUT_QUIET ERROR_QUIET)
file(SHA256 "${zip}" primeiro)
file(SHA256 "${PASTA}/outra/quimberlostan-${VERSAO}-win64.zip" segundo)
if(NOT primeiro STREQUAL segundo)
  falhar("two ZIPs of the same build differ")
endif()

file(MAKE_DIRECTORY "${PASTA}/aberto")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}" WORKING_DIRECTORY "${PASTA}/aberto"
                RESULT_VARIABLE resultado)
file(GLOB_RECURSE dentro RELATIVE "${PASTA}/aberto" "${PASTA}/aberto/*")
list(SORT dentro)
if(NOT resultado EQUAL 0 OR NOT dentro STREQUAL "LEIA-ME.txt;LICENSE.txt;quimberlostan.exe")
  falhar("the ZIP should hold the .exe, LICENSE.txt and LEIA-ME.txt: ${dentro}")
endif()
file(SIZE "${PASTA}/aberto/quimberlostan.exe" tamanho)
message("quimberlostan.exe: ${tamanho} bytes")

# so_crlf(<file>): every line of the file ends with CRLF. (file(READ) in
# text form drops the CRs, so the bytes are counted in hexadecimal.)
function(so_crlf ficheiro)
  file(READ "${ficheiro}" hex HEX)
  string(REGEX MATCHALL "(..)" bytes "${hex}")
  set(anterior "")
  set(linhas 0)
  foreach(byte IN LISTS bytes)
    if(byte STREQUAL "0a")
      if(NOT anterior STREQUAL "0d")
        falhar("${ficheiro}: a line ends without CRLF")
      endif()
      math(EXPR linhas "${linhas} + 1")
    endif()
    set(anterior "${byte}")
  endforeach()
  if(linhas EQUAL 0)
    falhar("${ficheiro}: no lines")
  endif()
endfunction()

so_crlf("${PASTA}/aberto/LEIA-ME.txt")
so_crlf("${PASTA}/aberto/LICENSE.txt")
# Real Portuguese, in UTF-8: its accents are there, and it is valid UTF-8.
file(STRINGS "${PASTA}/aberto/LEIA-ME.txt" leiame ENCODING UTF-8)
string(HEX "caça" cedilha)
file(READ "${PASTA}/aberto/LEIA-ME.txt" hex HEX)
if(NOT hex MATCHES "${cedilha}")
  falhar("LEIA-ME.txt has lost its accents")
endif()
execute_process(COMMAND iconv -f UTF-8 -t UTF-8 "${PASTA}/aberto/LEIA-ME.txt" RESULT_VARIABLE resultado
                OUTPUT_QUIET ERROR_QUIET)
if(NOT resultado EQUAL 0)
  falhar("LEIA-ME.txt is not valid UTF-8")
endif()
if(NOT hex MATCHES "2e5c7175696d6265726c6f7374616e2e657865")
  falhar("LEIA-ME.txt should say to type .\\quimberlostan.exe")
endif()

# jogar(<input> <output var>): the unpacked game in a folder of its own.
function(jogar entrada saida)
  file(REMOVE_RECURSE "${PASTA}/jogo")
  file(MAKE_DIRECTORY "${PASTA}/jogo")
  file(WRITE "${PASTA}/entrada" "${entrada}")
  # Through a file: an output variable would have its CRLFs made into LFs.
  execute_process(COMMAND "${WINE}" "${PASTA}/aberto/quimberlostan.exe"
                  INPUT_FILE "${PASTA}/entrada" WORKING_DIRECTORY "${PASTA}/jogo" TIMEOUT 60
                  OUTPUT_FILE "${PASTA}/saida" RESULT_VARIABLE resultado)
  if(NOT resultado EQUAL 0)
    falhar("the game under Wine exited with ${resultado}")
  endif()
  so_crlf("${PASTA}/saida")
  file(READ "${PASTA}/saida" texto)
  set(${saida} "${texto}" PARENT_SCOPE)
endfunction()

jogar("3\n0\n" saida)
if(NOT saida MATCHES "- Limite: 50 tiros\\.\n.*Escolha uma opcao: A sair\\.\\.\\.\n$")
  falhar("unexpected output from the packaged game:\n${saida}")
endif()

set(tiros "")
foreach(linha RANGE 4)
  foreach(coluna RANGE 9)
    string(APPEND tiros "${linha} ${coluna}\n")
  endforeach()
endforeach()
jogar("1\n${tiros}ana\n2\n0\n" saida)
if(NOT saida MATCHES "A sua pontuacao final: ([0-9]+) pontos\n")
  falhar("no final score:\n${saida}")
endif()
set(pontos "${CMAKE_MATCH_1}")
if(NOT saida MATCHES "Pontuacao gravada com sucesso\\.\n.*#1  \\| ana \\| ${pontos}\n")
  falhar("the save was not listed:\n${saida}")
endif()
file(READ "${PASTA}/jogo/scores.txt" scores HEX)
string(HEX "ana ${pontos}\r\n" esperado)
string(TOLOWER "${esperado}" esperado)
if(NOT scores STREQUAL esperado)
  falhar("scores.txt holds ${scores}, not ana ${pontos} with CRLF")
endif()
acabar()
