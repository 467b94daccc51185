# Reads cmake/arquiteturas.txt, the table of the other architectures, for
# the toolchain, the preset's check of its packages and the test that holds
# the rest of the tree to the table.
#   arquiteturas_nomes(<var>): their names, in the table's order.
#   arquitetura_ler(<nome> <prefixo>): its columns, as <prefixo>_NOME,
#     _PROCESSADOR, _TRIPLETO, _MULTIARCH, _QEMU, _TESTES, _GTEST,
#     _BIBLIOTECAS, _AUDIT and _NOTA (a "-" read as empty), and _RAIZ, the
#     C library qemu-user runs its programs on: /usr/<tripleto> where the
#     libraries are the cross compiler's, empty where they come through
#     multiarch.
# A name not in the table, or a line not laid out as its head says, stops
# whatever reads it, with the line.
set(ARQUITETURAS_TABELA ${CMAKE_CURRENT_LIST_DIR}/arquiteturas.txt)

# The columns, in the order of the table's head, and the values a column
# must take from its own list, where it has one.
set(ARQUITETURAS_COLUNAS NOME PROCESSADOR TRIPLETO MULTIARCH QEMU TESTES GTEST BIBLIOTECAS AUDIT NOTA)
set(ARQUITETURAS_VALORES_TESTES todos modulos)
set(ARQUITETURAS_VALORES_GTEST multiarch fontes)
set(ARQUITETURAS_VALORES_BIBLIOTECAS multiarch cruzadas)

# The lines of the table, each one's columns checked.
function(arquiteturas_linhas var)
  file(STRINGS ${ARQUITETURAS_TABELA} linhas REGEX "^[^#]" ENCODING UTF-8)
  foreach(linha IN LISTS linhas)
    arquitetura_colunas("${linha}" _)
  endforeach()
  set(${var} "${linhas}" PARENT_SCOPE)
endfunction()

# The columns of one line as <prefixo>_<COLUNA>: nine words and the note,
# the rest of the line.
function(arquitetura_colunas linha prefixo)
  string(REGEX REPLACE " +" ";" palavras "${linha}")
  list(LENGTH palavras n)
  if(n LESS 10)
    message(FATAL_ERROR "${ARQUITETURAS_TABELA}: a line with fewer columns than its head:\n  ${linha}")
  endif()
  list(SUBLIST palavras 9 -1 nota)
  list(JOIN nota " " nota)
  list(SUBLIST palavras 0 9 palavras)
  list(APPEND palavras "${nota}")
  foreach(coluna valor IN ZIP_LISTS ARQUITETURAS_COLUNAS palavras)
    if((DEFINED ARQUITETURAS_VALORES_${coluna} AND NOT valor IN_LIST ARQUITETURAS_VALORES_${coluna})
       OR (coluna STREQUAL "NOME" AND NOT valor MATCHES "^[a-z0-9]+$")
       OR (coluna STREQUAL "QEMU" AND NOT valor MATCHES "^(-|qemu-[a-z0-9_]+)$")
       OR (coluna STREQUAL "AUDIT" AND NOT valor MATCHES "^AUDIT_ARCH_[A-Z0-9_]+$"))
      message(FATAL_ERROR "${ARQUITETURAS_TABELA}: ${valor} is no value for its column, "
                          "${coluna}, in the line\n  ${linha}")
    endif()
    if(valor STREQUAL "-")
      set(valor "")
    endif()
    set(${coluna} "${valor}")
    set(${prefixo}_${coluna} "${valor}" PARENT_SCOPE)
  endforeach()
  # The C library qemu-user runs the target's programs on.
  if(BIBLIOTECAS STREQUAL "cruzadas")
    set(${prefixo}_RAIZ /usr/${TRIPLETO} PARENT_SCOPE)
  else()
    set(${prefixo}_RAIZ "" PARENT_SCOPE)
  endif()
endfunction()

function(arquiteturas_nomes var)
  arquiteturas_linhas(linhas)
  set(nomes "")
  foreach(linha IN LISTS linhas)
    string(REGEX MATCH "^[^ ]+" nome "${linha}")
    list(APPEND nomes ${nome})
  endforeach()
  set(${var} "${nomes}" PARENT_SCOPE)
endfunction()

function(arquitetura_ler nome prefixo)
  arquiteturas_linhas(linhas)
  foreach(linha IN LISTS linhas)
    if(linha MATCHES "^${nome} ")
      arquitetura_colunas("${linha}" a)
      foreach(coluna IN LISTS ARQUITETURAS_COLUNAS ITEMS RAIZ)
        set(${prefixo}_${coluna} "${a_${coluna}}" PARENT_SCOPE)
      endforeach()
      return()
    endif()
  endforeach()
  arquiteturas_nomes(nomes)
  list(JOIN nomes " " nomes)
  message(FATAL_ERROR "No architecture \"${nome}\" in ${ARQUITETURAS_TABELA}: it has ${nomes}")
endfunction()
