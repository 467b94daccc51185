# Checks a built game with readelf: the C library (with, where the
# architecture asks for it by name, its dynamic loader) is the one shared
# library it needs, and it is hardened as distributions build: a position-independent
# executable (ELF type DYN), relocations read-only (GNU_RELRO) and bound at
# start-up (BIND_NOW), stack canaries and checked buffer functions.
# clang fortifies only calls whose buffer sizes it knows, which in this game
# may be none, so the checked functions are looked for in g++ builds alone.
# With -DOBJDUMP=<objdump> on x86-64, no function of the game keeps 4 KiB or
# more on the stack: its 16 KiB buffers must live elsewhere, or a small
# stack limit ends it.
#   -DEXE=<game> -DREADELF=<readelf> -DCHK=ON|OFF [-DOBJDUMP=<objdump>], or
#   include() it and call verificar_elf.
function(verificar_elf exe readelf chk)
  execute_process(COMMAND "${readelf}" -h -l -d --dyn-syms -W "${exe}"
                  OUTPUT_VARIABLE elf RESULT_VARIABLE resultado)
  if(NOT resultado EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${exe}")
  endif()

  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" linhas "${elf}")
  set(bibliotecas "")
  foreach(linha IN LISTS linhas)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" nome "${linha}")
    list(APPEND bibliotecas "${nome}")
  endforeach()
  # The C library's dynamic loader is part of it, and on some architectures
  # it is asked for by name: arm64 and armhf take the stack canary's value,
  # __stack_chk_guard, from it. Nothing else may be needed.
  string(REGEX MATCH "program interpreter: ([^\n]*)\\]" interprete "${elf}")
  get_filename_component(carregador "${CMAKE_MATCH_1}" NAME)
  set(outras "${bibliotecas}")
  list(REMOVE_ITEM outras libc.so.6 "${carregador}")
  list(FIND bibliotecas libc.so.6 libc)
  if(libc LESS 0 OR outras)
    message(FATAL_ERROR "${exe} needs more than the C library (libc.so.6 and its loader ${carregador}): "
                        "${bibliotecas}")
  endif()

  set(factos "")
  set(procurados "Type:[ ]+DYN" "GNU_RELRO" "\\(FLAGS\\)[^\n]*BIND_NOW" "\\(FLAGS_1\\)[^\n]*NOW"
                 "__stack_chk_fail")
  if(chk)
    list(APPEND procurados "__[a-z]+_chk@")
  endif()
  foreach(facto IN LISTS procurados)
    if(NOT elf MATCHES "${facto}")
      message(FATAL_ERROR "${exe}: readelf shows no ${facto}")
    endif()
    string(REGEX MATCH "${facto}[^\n]*" visto "${elf}")
    string(REGEX REPLACE "[ ]+" " " visto "${visto}")
    list(APPEND factos "${visto}")
  endforeach()
  message("${exe}\n  needed: ${bibliotecas}\n  seen: ${factos}")
endfunction()

function(verificar_pilha exe objdump)
  execute_process(COMMAND "${objdump}" -d --no-show-raw-insn "${exe}" OUTPUT_VARIABLE codigo
                  RESULT_VARIABLE resultado)
  if(NOT resultado EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${exe}")
  endif()
  # A frame of 4 KiB or more: one subtraction of at least 0x1000 from the
  # stack pointer (stack-clash protection probes such a frame 0x1000 at a time).
  # Written with 4 to 7 hex digits; 16 of them are a negative number, that
  # is an addition (sub $0xffffffffffffff80 gives 128 bytes back).
  string(REGEX MATCHALL
         "[^\n]*sub +\\$0x[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]?[0-9a-f]?[0-9a-f]?,%rsp[^\n]*"
         grandes "${codigo}")
  if(grandes)
    message(FATAL_ERROR "${exe} keeps 4 KiB or more on the stack:\n${grandes}")
  endif()
  message("no frame of 4 KiB or more")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  verificar_elf("${EXE}" "${READELF}" "${CHK}")
  if(OBJDUMP)
    verificar_pilha("${EXE}" "${OBJDUMP}")
  endif()
endif()
