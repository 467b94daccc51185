# The version and the date of the release, read from the first entry of
# debian/changelog, the one place they are written:
#   VERSAO_DO_CHANGELOG     1.1.0
#   DATA_DA_VERSAO          2026-12-21
#   SOURCE_DATE_EPOCH_VERSAO  seconds since 1970 of the entry's time, for
#                           archives that must come out the same every time
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog" entradas
     REGEX "^(quimberlostan \\(| -- )")
list(GET entradas 0 cabeca)
list(GET entradas 1 assinatura)
string(REGEX REPLACE "^quimberlostan \\(([0-9.]+)\\).*" "\\1" VERSAO_DO_CHANGELOG "${cabeca}")
# " -- Name <mail>  Mon, 21 Dec 2026 12:00:00 +0000"
if(NOT assinatura MATCHES "  [A-Za-z]+, ([0-9]+) ([A-Za-z]+) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([+-])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "no release date in debian/changelog: ${assinatura}")
endif()
set(dia ${CMAKE_MATCH_1})
set(ano ${CMAKE_MATCH_3})
math(EXPR segundos_do_dia "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
math(EXPR desvio "${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60")
if(CMAKE_MATCH_7 STREQUAL "-")
  math(EXPR desvio "-${desvio}")
endif()
set(meses Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND meses "${CMAKE_MATCH_2}" mes)
math(EXPR mes "${mes} + 1")
# Days since 1970-01-01 of a day of the Gregorian calendar.
set(a ${ano})
if(mes LESS_EQUAL 2)
  math(EXPR a "${a} - 1")
  math(EXPR m "${mes} + 9")
else()
  math(EXPR m "${mes} - 3")
endif()
math(EXPR era "${a} / 400")
math(EXPR ano_da_era "${a} - ${era} * 400")
math(EXPR dia_do_ano "(153 * ${m} + 2) / 5 + ${dia} - 1")
math(EXPR dias "${era} * 146097 + ${ano_da_era} * 365 + ${ano_da_era} / 4 - ${ano_da_era} / 100 + ${dia_do_ano} - 719468")
math(EXPR SOURCE_DATE_EPOCH_VERSAO "${dias} * 86400 + ${segundos_do_dia} - ${desvio}")
if(mes LESS 10)
  set(mes "0${mes}")
endif()
if(dia LESS 10)
  set(dia "0${dia}")
endif()
set(DATA_DA_VERSAO "${ano}-${mes}-${dia}")
