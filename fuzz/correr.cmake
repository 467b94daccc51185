# Runs one fuzz target from its seed corpus for SEGUNDOS seconds and prints
# how many inputs it ran.  -DFUZZER -DSEMENTES -DPASTA -DSEGUNDOS
file(REMOVE_RECURSE "${PASTA}")
file(MAKE_DIRECTORY "${PASTA}/corpus" "${PASTA}/falhas")
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SEGUNDOS} -timeout=10 -rss_limit_mb=2048
          -max_len=8192 -print_final_stats=1 -artifact_prefix=${PASTA}/falhas/
          "${PASTA}/corpus" "${SEMENTES}"
  WORKING_DIRECTORY "${PASTA}"
  RESULT_VARIABLE resultado
  OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
file(WRITE "${PASTA}/registo.txt" "${registo}")
string(REGEX MATCH "stat::number_of_executed_units: [0-9]+" execucoes "${registo}")
message("${FUZZER}: ${execucoes}")
if(NOT resultado EQUAL 0)
  string(LENGTH "${registo}" tamanho)
  math(EXPR inicio "${tamanho} - 6000")
  if(inicio LESS 0)
    set(inicio 0)
  endif()
  string(SUBSTRING "${registo}" ${inicio} -1 fim)
  message(FATAL_ERROR "fuzzing failed (${resultado}); inputs kept in ${PASTA}/falhas\n${fim}")
endif()
