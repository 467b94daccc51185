# Builds the Debian package and checks it as a distribution would: lintian
# finds no error and no warning, the control data and the files are what
# they should be, the binary is stripped and hardened; then the unpacked
# game is played briefly.
#   -DBUILD=<build dir> -DPASTA=<scratch dir> -DBINDIR=<bin dir> -DCPACK=<cpack>
#   -DDPKG_DEB=<dpkg-deb> -DLINTIAN=<lintian> -DREADELF=<readelf> -DCHK=ON|OFF
include(${CMAKE_CURRENT_LIST_DIR}/jogar_instalado.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/elf.cmake)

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

execute_process(COMMAND "${LINTIAN}" --fail-on error,warning --display-info "${pacotes}"
                RESULT_VARIABLE resultado OUTPUT_VARIABLE lintian ERROR_VARIABLE lintian)
string(REPLACE "running with root privileges is not recommended!\n" "" lintian "${lintian}")
message("lintian: ${lintian}")
if(NOT resultado EQUAL 0 OR lintian MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian does not accept the package (${resultado})")
endif()

execute_process(COMMAND "${DPKG_DEB}" --field "${pacotes}" Depends Section Description
                OUTPUT_VARIABLE campos)
message("${campos}")
if(NOT campos MATCHES "Depends: libc6 \\(>= [0-9.]+\\)")
  message(FATAL_ERROR "Depends was not computed from the binary:\n${campos}")
endif()
if(NOT campos MATCHES "Section: games" OR NOT campos MATCHES "\n [^\n]*navios")
  message(FATAL_ERROR "section or extended description missing:\n${campos}")
endif()

execute_process(COMMAND "${DPKG_DEB}" -c "${pacotes}" OUTPUT_VARIABLE conteudo)
foreach(ficheiro "./usr/${BINDIR}/quimberlostan" "./usr/share/man/man6/quimberlostan.6.gz"
                 "./usr/share/doc/quimberlostan/copyright" "./usr/share/doc/quimberlostan/changelog.gz")
  string(FIND "${conteudo}" " ${ficheiro}\n" onde)
  if(onde EQUAL -1)
    message(FATAL_ERROR "${ficheiro} missing from the package:\n${conteudo}")
  endif()
endforeach()

execute_process(COMMAND "${DPKG_DEB}" -x "${pacotes}" "${PASTA}/raiz" RESULT_VARIABLE resultado)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
set(jogo "${PASTA}/raiz/usr/${BINDIR}/quimberlostan")
execute_process(COMMAND "${READELF}" -S -W "${jogo}" OUTPUT_VARIABLE seccoes)
if(seccoes MATCHES "\\.symtab|\\.debug_")
  message(FATAL_ERROR "the packaged game is not stripped")
endif()
verificar_elf("${jogo}" "${READELF}" "${CHK}")
jogar_instalado("${jogo}" "${PASTA}")
