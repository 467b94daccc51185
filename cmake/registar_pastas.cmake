# Run by "cmake --install" before anything is installed: notes every folder
# the install is about to make (each destination and the parents of it
# that are missing), so that uninstalling can remove them once empty, and
# never a folder that was there before. The notes of earlier installs from
# the same build are kept.
# Set before it: PASTAS_DESTINO (destinations, relative to the prefix or
# absolute) and REGISTO_PASTAS (the file of notes).
set(novas "")
if(EXISTS "${REGISTO_PASTAS}")
  file(STRINGS "${REGISTO_PASTAS}" novas)
endif()
foreach(destino IN LISTS PASTAS_DESTINO)
  if(NOT IS_ABSOLUTE "${destino}")
    set(destino "${CMAKE_INSTALL_PREFIX}/${destino}")
  endif()
  set(pasta "$ENV{DESTDIR}${destino}")
  while(NOT EXISTS "${pasta}" AND NOT IS_SYMLINK "${pasta}")
    list(APPEND novas "${pasta}")
    get_filename_component(acima "${pasta}" DIRECTORY)
    if(acima STREQUAL pasta)
      break()
    endif()
    set(pasta "${acima}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES novas)
list(JOIN novas "\n" texto)
file(WRITE "${REGISTO_PASTAS}" "${texto}\n")
