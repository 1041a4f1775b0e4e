# Checks that the program exports no C++ symbol of its own: a library that
# defines the same symbol would bind to the program's copy instead of its own.
# What may stay: objects of a library copied into the program (copy
# relocations, which the dynamic symbol table must hold) and the allocation
# operators (the sanitizers' runtime replaces them for every library).
#
# cmake -DPROGRAM=.../vlm-desktop -DNM=nm -DREADELF=readelf -P check_exports.cmake

cmake_minimum_required(VERSION 3.25)

foreach(_var PROGRAM NM READELF)
  if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
    message(FATAL_ERROR "check_exports.cmake: -D${_var}=... is required")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -D --defined-only "${PROGRAM}" OUTPUT_VARIABLE _symbols
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${PROGRAM} failed (${_rc})")
endif()
execute_process(COMMAND "${READELF}" -rW "${PROGRAM}" OUTPUT_VARIABLE _relocations
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -r ${PROGRAM} failed (${_rc})")
endif()
set(_copied "")
string(REGEX MATCHALL "R_X86_64_COPY +[0-9a-f]+ +[^ \n]+" _copies "${_relocations}")
foreach(_copy IN LISTS _copies)
  string(REGEX REPLACE ".* ([^ @]+)(@.*)?$" "\\1" _name "${_copy}")
  list(APPEND _copied "${_name}")
endforeach()

set(_exported "")
set(_count 0)
string(REPLACE "\n" ";" _lines "${_symbols}")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^[0-9a-f]* *[A-Za-z] ([^ @]+)")
    continue()
  endif()
  set(_name "${CMAKE_MATCH_1}")
  # Mangled C++ names, but for operator new and delete (_Zn..., _Zd...).
  if(NOT _name MATCHES "^_Z" OR _name MATCHES "^_Z(nw|na|dl|da)")
    continue()
  endif()
  if(_name IN_LIST _copied)
    continue()
  endif()
  math(EXPR _count "${_count} + 1")
  if(_count LESS_EQUAL 20)
    string(APPEND _exported "  ${_name}\n")
  endif()
endforeach()
if(_count GREATER 0)
  message(FATAL_ERROR "${PROGRAM} exports ${_count} C++ symbols of its own, among them:\n"
                      "${_exported}")
endif()
message(STATUS "${PROGRAM}: no C++ symbol of its own exported")
