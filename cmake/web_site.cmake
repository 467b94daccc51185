# The browser's site, in ${CMAKE_BINARY_DIR}/site: the page (src/web/pagina),
# the game (quimberlostan.js and .wasm), the terminal (xterm.js, from npm,
# pinned by src/web/package-lock.json and installed with npm ci in the build
# folder), the icon and the licences; its service worker lists them all, and
# site.zip holds the same files, the same bytes from every build.
find_program(NPM npm REQUIRED)
find_program(ZIP zip REQUIRED)
set(NPM_PASTA ${CMAKE_BINARY_DIR}/npm)
set(PAGINA ${CMAKE_CURRENT_SOURCE_DIR}/src/web/pagina)
set(SITE ${CMAKE_BINARY_DIR}/site)

add_custom_command(
  OUTPUT ${NPM_PASTA}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/src/web/package.json
          ${CMAKE_CURRENT_SOURCE_DIR}/src/web/package-lock.json ${NPM_PASTA}
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${NPM_PASTA}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/web/package.json ${CMAKE_CURRENT_SOURCE_DIR}/src/web/package-lock.json
  COMMENT "npm ci: xterm.js and the tests' browser driver, as package-lock.json pins them"
  VERBATIM)
file(MAKE_DIRECTORY ${NPM_PASTA})
add_custom_target(npm_ci DEPENDS ${NPM_PASTA}/node_modules/.package-lock.json)

file(GLOB FICHEIROS_DA_PAGINA CONFIGURE_DEPENDS ${PAGINA}/*)
set(ZIP_DO_SITE ${CMAKE_BINARY_DIR}/quimberlostan-${PROJECT_VERSION}-web.zip)
add_custom_command(
  OUTPUT ${SITE}/sw.js ${ZIP_DO_SITE}
  COMMAND ${CMAKE_COMMAND} -DPAGINA=${PAGINA} -DSITE=${SITE} -DJOGO=$<TARGET_FILE:quimberlostan>
          -DXTERM=${NPM_PASTA}/node_modules/@xterm/xterm -DICONE=${CMAKE_CURRENT_SOURCE_DIR}/dados/quimberlostan.svg
          -DLICENCA=${CMAKE_CURRENT_SOURCE_DIR}/LICENSE -DZIP=${ZIP} -DARQUIVO=${ZIP_DO_SITE}
          -DDATA=${SOURCE_DATE_EPOCH_VERSAO} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/montar_site.cmake
  DEPENDS quimberlostan ${FICHEIROS_DA_PAGINA} ${NPM_PASTA}/node_modules/.package-lock.json
          ${CMAKE_CURRENT_SOURCE_DIR}/dados/quimberlostan.svg ${CMAKE_CURRENT_SOURCE_DIR}/cmake/montar_site.cmake
  COMMENT "The site, and its ZIP"
  VERBATIM)
add_custom_target(site ALL DEPENDS ${SITE}/sw.js ${ZIP_DO_SITE})
