# The browser build: the em++ on the PATH (Debian's emscripten) and its
# CMake platform, wherever em-config says emscripten lives.
find_program(EM_CONFIG em-config)
if(NOT EM_CONFIG)
  message(FATAL_ERROR "em-config not found: install emscripten (apt-get install emscripten)")
endif()
execute_process(COMMAND ${EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE RAIZ_DO_EMSCRIPTEN
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE resultado)
if(NOT resultado EQUAL 0 OR NOT EXISTS "${RAIZ_DO_EMSCRIPTEN}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "em-config did not say where emscripten is (${resultado}: ${RAIZ_DO_EMSCRIPTEN})")
endif()
include(${RAIZ_DO_EMSCRIPTEN}/cmake/Modules/Platform/Emscripten.cmake)
