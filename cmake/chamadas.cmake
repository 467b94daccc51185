# The system calls the game makes on files, as src/posix/chamadas.txt lists
# them, and what the build makes of that one list.
#
# chamadas_ler(<file>): sets CHAMADAS (the injector's names, in order) and,
# for each name N, CHAMADA_N_QUEM, CHAMADA_N_NUCLEO, CHAMADA_N_BIBLIOTECA and
# CHAMADA_N_ERROS, each a list.
function(chamadas_ler ficheiro)
  file(STRINGS "${ficheiro}" linhas REGEX "^[a-z_]+ +\\|")
  set(nomes "")
  foreach(linha IN LISTS linhas)
    string(REPLACE "|" ";" campos "${linha}")
    list(LENGTH campos quantos)
    if(NOT quantos EQUAL 5)
      message(FATAL_ERROR "${ficheiro}: a line of ${quantos} fields, not 5: ${linha}")
    endif()
    list(GET campos 0 nome)
    string(STRIP "${nome}" nome)
    list(APPEND nomes ${nome})
    # The other fields, each a list of its words.
    set(i 1)
    foreach(campo QUEM NUCLEO BIBLIOTECA ERROS)
      list(GET campos ${i} texto)
      string(STRIP "${texto}" texto)
      string(REGEX REPLACE " +" ";" texto "${texto}")
      set(CHAMADA_${nome}_${campo} "${texto}" PARENT_SCOPE)
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set(CHAMADAS "${nomes}" PARENT_SCOPE)
endfunction()

# chamadas_gerar(<file> <folder>): writes into <folder>, only when they
# change:
#   chamadas_do_jogo.inc, chamadas_do_porteiro.inc  each process's kernel
#       calls on files, one SYS_ number a line where the architecture has
#       it, for its seccomp list;
#   chamadas.h  the list as C++ data, for the tests.
function(chamadas_gerar ficheiro pasta)
  chamadas_ler("${ficheiro}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ficheiro}")
  set(aviso "// Made from src/posix/chamadas.txt: edit that.\n")
  foreach(processo jogo porteiro)
    set(vistas "")
    set(texto "${aviso}")
    foreach(nome IN LISTS CHAMADAS)
      if(NOT processo IN_LIST CHAMADA_${nome}_QUEM)
        continue()
      endif()
      foreach(chamada IN LISTS CHAMADA_${nome}_NUCLEO)
        if(NOT chamada IN_LIST vistas)
          list(APPEND vistas ${chamada})
          string(APPEND texto "#ifdef SYS_${chamada}\n    SYS_${chamada},\n#endif\n")
        endif()
      endforeach()
    endforeach()
    file(CONFIGURE OUTPUT "${pasta}/chamadas_do_${processo}.inc" CONTENT "${texto}" @ONLY)
  endforeach()
  set(linhas "")
  foreach(nome IN LISTS CHAMADAS)
    foreach(campo QUEM NUCLEO BIBLIOTECA ERROS)
      string(REPLACE ";" " " ${campo} "${CHAMADA_${nome}_${campo}}")
    endforeach()
    string(APPEND linhas "    {\"${nome}\", \"${QUEM}\", \"${NUCLEO}\", \"${BIBLIOTECA}\", \"${ERROS}\"},\n")
  endforeach()
  file(CONFIGURE OUTPUT "${pasta}/chamadas.h" CONTENT "${aviso}#pragma once

// One system call the game makes on files, its fields each words apart by
// spaces: see src/posix/chamadas.txt.
struct ChamadaAFicheiros {
    const char* nome;        // the injector's
    const char* quem;        // jogo, porteiro
    const char* nucleo;      // the kernel's calls it is made with
    const char* biblioteca;  // the C library's functions it is imported by
    const char* erros;       // the errors a real system gives it
};

inline constexpr ChamadaAFicheiros CHAMADAS_A_FICHEIROS[] = {
${linhas}};
" @ONLY)
endfunction()
