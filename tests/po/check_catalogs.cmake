# The translations are whole and current:
# - po/vlm-desktop.pot has the messages xgettext finds in the sources today;
# - every language of LINGUAS has every message of it, translated, none fuzzy,
#   and passes msgfmt --check (format directives and header agree with the
#   text's).
# cmake -DSOURCE_DIR=... -DXGETTEXT=... -DMSGFMT=... -DDOMAIN=... -DVERSION=...
#       -DPOT=... -DLINGUAS=de,fr,... -DPO_DIR=... -DWORK_DIR=... -P check_catalogs.cmake

cmake_minimum_required(VERSION 3.25)
set(_failures "")

if(NOT XGETTEXT)
  message(FATAL_ERROR "xgettext is missing (Debian package gettext)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DXGETTEXT=${XGETTEXT}
                        -DDOMAIN=${DOMAIN} -DVERSION=${VERSION} -DOUT=${WORK_DIR}/fresh.pot
                        -P ${SOURCE_DIR}/po/make_pot.cmake
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the template could not be made:\n${_err}")
endif()
# The messages, each as context, text and plural: gettext's versions differ in
# how they write references and flags, not in what they find.
function(messages_of file out)
  file(STRINGS ${file} _lines REGEX "^(msgctxt|msgid|msgid_plural) ")
  list(SORT _lines)
  set(${out} "${_lines}" PARENT_SCOPE)
endfunction()
messages_of(${WORK_DIR}/fresh.pot _fresh)
messages_of(${POT} _committed)
if(NOT _fresh STREQUAL _committed)
  string(APPEND _failures "  po/${DOMAIN}.pot is not what the sources give: build the target "
                          "vlm-pot (and vlm-po-update), then translate what changed\n")
endif()

get_filename_component(_bin ${MSGFMT} DIRECTORY)
find_program(_msgcmp msgcmp HINTS ${_bin} REQUIRED)
string(REPLACE "," ";" LINGUAS "${LINGUAS}")
foreach(_lang IN LISTS LINGUAS)
  set(_po ${PO_DIR}/${_lang}.po)
  execute_process(COMMAND ${MSGFMT} --check --statistics -o /dev/null ${_po}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  string(STRIP "${_out}" _out)
  if(NOT _rc EQUAL 0)
    string(APPEND _failures "  ${_lang}: msgfmt --check fails:\n${_out}\n")
  elseif(_out MATCHES "fuzzy|untranslated")
    string(APPEND _failures "  ${_lang}: ${_out}\n")
  endif()
  # Every message of the template, translated and not fuzzy.
  execute_process(COMMAND ${_msgcmp} ${_po} ${POT}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    string(APPEND _failures "  ${_lang}: messages of the template missing:\n${_out}\n")
  endif()
  # The header says which language it is: the program tells the pages so.
  file(STRINGS ${_po} _language REGEX "^\"Language: ${_lang}\\\\n\"$")
  if(NOT _language)
    string(APPEND _failures "  ${_lang}: the header has no \"Language: ${_lang}\"\n")
  endif()
endforeach()

if(_failures)
  message(FATAL_ERROR "translations:\n${_failures}")
endif()
