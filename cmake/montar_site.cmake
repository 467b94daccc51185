# Run at build time by the site target (cmake/web_site.cmake): lays out the
# site afresh, writes its service worker, and zips it. Every file gets the
# same permissions and the release's date, and the ZIP keeps nothing else
# of them (zip -X), so two builds give the same bytes.
file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE}/xterm)
file(GLOB pagina RELATIVE ${PAGINA} ${PAGINA}/*)
list(REMOVE_ITEM pagina sw.js.in)
foreach(ficheiro IN LISTS pagina)
  file(COPY_FILE ${PAGINA}/${ficheiro} ${SITE}/${ficheiro})
endforeach()
get_filename_component(pasta_do_jogo ${JOGO} DIRECTORY)
file(COPY_FILE ${JOGO} ${SITE}/quimberlostan.js)
file(COPY_FILE ${pasta_do_jogo}/quimberlostan.wasm ${SITE}/quimberlostan.wasm)
file(COPY_FILE ${ICONE} ${SITE}/quimberlostan.svg)
file(COPY_FILE ${LICENCA} ${SITE}/LICENSE.txt)
file(COPY_FILE ${XTERM}/css/xterm.css ${SITE}/xterm/xterm.css)
file(COPY_FILE ${XTERM}/LICENSE ${SITE}/xterm/LICENSE.txt)
# The source map stays out: a browser would fetch it only for its developer tools.
file(READ ${XTERM}/lib/xterm.mjs xterm)
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" xterm "${xterm}")
file(WRITE ${SITE}/xterm/xterm.mjs "${xterm}")

# The worker's list, and its cache's name: a digest of every file's.
file(GLOB_RECURSE ficheiros RELATIVE ${SITE} ${SITE}/*)
list(SORT ficheiros)
set(lista "'./'")
set(resumos "")
foreach(ficheiro IN LISTS ficheiros)
  file(SHA256 ${SITE}/${ficheiro} resumo)
  string(APPEND resumos "${resumo} ${ficheiro}\n")
  string(APPEND lista ", '${ficheiro}'")
endforeach()
string(SHA256 VERSAO_DO_SITE "${resumos}")
string(SUBSTRING ${VERSAO_DO_SITE} 0 16 VERSAO_DO_SITE)
set(FICHEIROS_DO_SITE "${lista}")
configure_file(${PAGINA}/sw.js.in ${SITE}/sw.js @ONLY)

list(APPEND ficheiros sw.js)
list(SORT ficheiros)
foreach(ficheiro IN LISTS ficheiros)
  file(CHMOD ${SITE}/${ficheiro} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND touch -h -d @${DATA} ${SITE}/${ficheiro})
endforeach()
file(CHMOD ${SITE} ${SITE}/xterm PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
           WORLD_READ WORLD_EXECUTE)
file(REMOVE ${ARQUIVO})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q ${ARQUIVO} ${ficheiros}
                WORKING_DIRECTORY ${SITE} RESULT_VARIABLE resultado)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "zip failed (${resultado}) making ${ARQUIVO}")
endif()
