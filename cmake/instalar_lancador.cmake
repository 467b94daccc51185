# Run by "cmake --install": the desktop menu's launcher and its menu entry
# name the game and the launcher by where they are being installed, which
# is known only now (--prefix may differ from the configured prefix).
# Set before it: LANCADOR_FONTE (source dir), LANCADOR_BUILD (build dir),
# LANCADOR_BINDIR, LANCADOR_LIBEXECDIR, LANCADOR_DATADIR, LANCADOR_ID.
function(diretorio variavel relativo)
  if(IS_ABSOLUTE "${relativo}")
    set(${variavel} "${relativo}" PARENT_SCOPE)
  else()
    set(${variavel} "${CMAKE_INSTALL_PREFIX}/${relativo}" PARENT_SCOPE)
  endif()
endfunction()
diretorio(bindir "${LANCADOR_BINDIR}")
diretorio(libexecdir "${LANCADOR_LIBEXECDIR}")
diretorio(datadir "${LANCADOR_DATADIR}")

set(JOGO "${bindir}/quimberlostan")
set(LANCADOR "${libexecdir}/quimberlostan/quimberlostan-menu")
set(pasta "${LANCADOR_BUILD}/instalacao")
configure_file("${LANCADOR_FONTE}/dados/quimberlostan-menu.in" "${pasta}/quimberlostan-menu" @ONLY)
configure_file("${LANCADOR_FONTE}/dados/quimberlostan.desktop" "${pasta}/${LANCADOR_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${libexecdir}/quimberlostan" TYPE PROGRAM FILES "${pasta}/quimberlostan-menu")
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${pasta}/${LANCADOR_ID}.desktop")
