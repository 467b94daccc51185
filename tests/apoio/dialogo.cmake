# The game's texts as the tests expect them, read from dialogo.txt beside
# this file, their one place: DIALOGO lists their names and DIALOGO_<name>
# holds each. The CMake-script tests include this file; dialogo_cabecalho
# below makes them C++ literals for the tests in C++.
set(DIALOGO "")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/dialogo.txt linhas_do_dialogo REGEX "^[A-Z_]+ \"")
foreach(linha IN LISTS linhas_do_dialogo)
  string(REGEX MATCH "^([A-Z_]+) (\".*\")$" nada "${linha}")
  list(APPEND DIALOGO ${CMAKE_MATCH_1})
  # Each text is a JSON string: JSON reads it back, escapes and all.
  string(JSON DIALOGO_${CMAKE_MATCH_1} GET "[${CMAKE_MATCH_2}]" 0)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dialogo.txt)

# dialogo_regex(<output var> <name>): the text as a regular expression that
# matches it alone.
function(dialogo_regex variavel nome)
  string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" padrao "${DIALOGO_${nome}}")
  set(${variavel} "${padrao}" PARENT_SCOPE)
endfunction()

# dialogo_cabecalho(<folder>): writes <folder>/dialogo.h, each text as the
# C++ literal DIALOGO_<name>; only when they change, so nothing is rebuilt
# for nothing.
function(dialogo_cabecalho pasta)
  set(definicoes "")
  foreach(nome IN LISTS DIALOGO)
    set(texto "${DIALOGO_${nome}}")
    string(REPLACE "\\" "\\\\" texto "${texto}")
    string(REPLACE "\"" "\\\"" texto "${texto}")
    string(REPLACE "\n" "\\n" texto "${texto}")
    string(APPEND definicoes "#define DIALOGO_${nome} \"${texto}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${pasta}/dialogo.h
       CONTENT "// Made from tests/apoio/dialogo.txt: edit that.\n#pragma once\n${definicoes}" @ONLY)
endfunction()
