# The tests' names, as ctest discovers them, are the same at every
# discovery: each executable (EXECUTAVEIS, between '|') lists its tests
# twice, alike, and no parameter shows as its object's bytes (a type with
# no PrintTo, whose pointers change from run to run).
string(REPLACE "|" ";" executaveis "${EXECUTAVEIS}")
foreach(executavel IN LISTS executaveis)
  foreach(vez uma outra)
    execute_process(COMMAND ${executavel} --gtest_list_tests OUTPUT_VARIABLE ${vez} RESULT_VARIABLE resultado)
    if(NOT resultado EQUAL 0)
      message(FATAL_ERROR "${executavel} --gtest_list_tests: ${resultado}")
    endif()
  endforeach()
  string(REGEX MATCH "[^\n]*-byte object <[^\n]*" bytes "${uma}")
  if(bytes)
    message(FATAL_ERROR "${executavel}: a parameter shown as its bytes (give its type a PrintTo):\n${bytes}")
  endif()
  if(NOT uma STREQUAL outra)
    message(FATAL_ERROR "${executavel}: the names differ from one listing to the next")
  endif()
endforeach()
