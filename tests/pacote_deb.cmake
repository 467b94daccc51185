# Builds the Debian package, checks what it holds, unpacks it and plays the
# packaged game briefly.
#   -DBUILD=<build dir> -DPASTA=<scratch dir> -DBINDIR=<bin dir>
#   -DCPACK=<cpack> -DDPKG_DEB=<dpkg-deb>
include(${CMAKE_CURRENT_LIST_DIR}/jogar_instalado.cmake)

file(REMOVE_RECURSE "${PASTA}")
execute_process(COMMAND "${CPACK}" -G DEB -B "${PASTA}" --config "${BUILD}/CPackConfig.cmake"
                RESULT_VARIABLE resultado OUTPUT_VARIABLE registo ERROR_VARIABLE registo)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${registo}")
endif()
file(GLOB pacotes "${PASTA}/*.deb")
list(LENGTH pacotes quantos)
if(NOT quantos EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${PASTA}, found: ${pacotes}")
endif()

execute_process(COMMAND "${DPKG_DEB}" -c "${pacotes}" OUTPUT_VARIABLE conteudo)
foreach(ficheiro "./usr/${BINDIR}/quimberlostan" "./usr/share/man/man6/quimberlostan.6")
  string(FIND "${conteudo}" " ${ficheiro}\n" onde)
  if(onde EQUAL -1)
    message(FATAL_ERROR "${ficheiro} missing from the package:\n${conteudo}")
  endif()
endforeach()

execute_process(COMMAND "${DPKG_DEB}" -x "${pacotes}" "${PASTA}/raiz" RESULT_VARIABLE resultado)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
jogar_instalado("${PASTA}/raiz/usr/${BINDIR}/quimberlostan" "${PASTA}")
