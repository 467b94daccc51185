# Makes the Wine prefix the Windows tests run in (WINEPREFIX, from the test
# preset) before any of them starts, so that they do not race to create it.
#   -DWINE=<wine>
get_filename_component(pasta "${WINE}" DIRECTORY)
find_program(WINEBOOT wineboot HINTS "${pasta}" REQUIRED)
execute_process(COMMAND "${WINEBOOT}" --init RESULT_VARIABLE resultado
                OUTPUT_QUIET ERROR_QUIET TIMEOUT 240)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed (${resultado}) in $ENV{WINEPREFIX}")
endif()
# What wineboot left running (its services) is waited for too, so the first
# tests do not start while the prefix is still being set up.
find_program(WINESERVER wineserver HINTS "${pasta}" /usr/lib/wine)
if(WINESERVER)
  execute_process(COMMAND "${WINESERVER}" --wait TIMEOUT 120 OUTPUT_QUIET ERROR_QUIET)
endif()
message("Wine prefix ready: $ENV{WINEPREFIX}")
