# Makes the Wine prefix the Windows tests run in (WINEPREFIX, from the test's
# environment) before any of them starts, so that they do not race to make
# it, and waits for its server to settle. Wine keeps its server's socket in
# a folder under TMPDIR, which the environment points into the build tree,
# so nothing is left in /tmp. With -DPASSO=fim, the server is stopped
# instead, once the last Windows test has run.
#   -DWINE=<wine> [-DPASSO=fim]
get_filename_component(pasta "${WINE}" DIRECTORY)
find_program(WINESERVER NAMES wineserver wineserver64 HINTS "${pasta}" /usr/lib/wine REQUIRED)
if(PASSO STREQUAL "fim")
  execute_process(COMMAND "${WINESERVER}" -k TIMEOUT 60 OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND "${WINESERVER}" --wait TIMEOUT 60 OUTPUT_QUIET ERROR_QUIET)
  return()
endif()
file(MAKE_DIRECTORY "$ENV{TMPDIR}" "$ENV{HOME}")
find_program(WINEBOOT wineboot HINTS "${pasta}" REQUIRED)
execute_process(COMMAND "${WINEBOOT}" --init RESULT_VARIABLE resultado
                OUTPUT_QUIET ERROR_QUIET TIMEOUT 240)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed (${resultado}) in $ENV{WINEPREFIX}")
endif()
# What wineboot left running (its services) is waited for too, so the first
# tests do not start while the prefix is still being set up.
execute_process(COMMAND "${WINESERVER}" --wait TIMEOUT 120 OUTPUT_QUIET ERROR_QUIET)
message("Wine prefix ready: $ENV{WINEPREFIX}")
