# For the tests written as CMake scripts: a scratch folder of their own,
# made by mktemp, and a way to fail that removes it first.
#   criar_pasta_temporaria(<variable>)  makes the folder, names it in <variable>
#   falhar(<message>...)                removes it, then stops with the message
#   acabar()                            removes it at the end of a run that passed
function(criar_pasta_temporaria variavel)
  execute_process(COMMAND mktemp -d -t quimberlostan-XXXXXX OUTPUT_VARIABLE pasta
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE resultado)
  if(NOT resultado EQUAL 0 OR NOT IS_DIRECTORY "${pasta}")
    message(FATAL_ERROR "mktemp -d failed")
  endif()
  set(QUIMBERLOSTAN_PASTA_DO_TESTE "${pasta}" PARENT_SCOPE)
  set(${variavel} "${pasta}" PARENT_SCOPE)
endfunction()

macro(acabar)
  if(QUIMBERLOSTAN_PASTA_DO_TESTE)
    file(REMOVE_RECURSE "${QUIMBERLOSTAN_PASTA_DO_TESTE}")
  endif()
endmacro()

macro(falhar)
  acabar()
  message(FATAL_ERROR ${ARGN})
endmacro()
