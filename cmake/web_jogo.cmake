# The game for the browser: quimberlostan.js, an ES module whose default
# export makes a game, and quimberlostan.wasm beside it. The page starts
# main itself (ccall, async) to learn its exit status; Asyncify lets the
# game wait for the player and for the browser's storage as if each call
# were synchronous. The game uses no file system of emscripten's, and a
# fixed memory: it allocates nothing once started.
target_link_options(quimberlostan PRIVATE
  -sASYNCIFY
  -sMODULARIZE -sEXPORT_ES6 -sEXPORT_NAME=criarJogo
  -sENVIRONMENT=web
  -sFILESYSTEM=0
  -sEXPORTED_FUNCTIONS=_main
  -sEXPORTED_RUNTIME_METHODS=ccall
  -sINITIAL_MEMORY=1MB -sTOTAL_STACK=256KB
  -sMALLOC=emmalloc)
set_target_properties(quimberlostan PROPERTIES SUFFIX ".js")
