# Writes the translation template: cmake -DSOURCE_DIR=... -DXGETTEXT=... -DDOMAIN=...
# -DVERSION=... -DOUT=... -P make_pot.cmake
#
# C++: GLib's macros (_, N_, C_, NC_) and g_dngettext. Page scripts: _("text")
# and n_("one", "many", count), as the pages define them. Page HTML: the text of
# elements marked data-l10n, and the placeholder and aria-label attributes
# (po/html.its); the pages are written as well-formed XML for this.

cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE _cpp RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
file(GLOB_RECURSE _js RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/web/src/*.js)
file(GLOB_RECURSE _html RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/web/src/*.html)
list(SORT _cpp)
list(SORT _js)
list(SORT _html)
set(_common --from-code=UTF-8 --add-comments=TRANSLATORS: --no-wrap --package-name=${DOMAIN}
            --package-version=${VERSION} --msgid-bugs-address=desktop@velmora.example)
get_filename_component(_out_dir ${OUT} DIRECTORY)
set(_parts ${OUT}.cpp.pot ${OUT}.js.pot ${OUT}.html.pot)
execute_process(COMMAND ${XGETTEXT} ${_common} --language=C++ --keyword=_ --keyword=N_
                        --keyword=C_:1c,2 --keyword=NC_:1c,2 --keyword=g_dngettext:2,3
                        -o ${OUT}.cpp.pot ${_cpp}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE _rc1 ERROR_VARIABLE _err1)
execute_process(COMMAND ${XGETTEXT} ${_common} --language=JavaScript --keyword=_ --keyword=n_:1,2
                        -o ${OUT}.js.pot ${_js}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE _rc2 ERROR_VARIABLE _err2)
execute_process(COMMAND ${XGETTEXT} ${_common} --its=${SOURCE_DIR}/po/html.its
                        -o ${OUT}.html.pot ${_html}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE _rc3 ERROR_VARIABLE _err3)
# xgettext says what it could not read, sometimes without failing.
set(_err "${_err1}${_err2}${_err3}")
if(NOT _rc1 EQUAL 0 OR NOT _rc2 EQUAL 0 OR NOT _rc3 EQUAL 0 OR NOT _err STREQUAL "")
  file(REMOVE ${_parts})
  message(FATAL_ERROR "xgettext failed:\n${_err}")
endif()
# One template; xgettext joins the parts (and drops a part that found nothing).
set(_inputs "")
foreach(_p IN LISTS _parts)
  if(EXISTS ${_p})
    list(APPEND _inputs ${_p})
  endif()
endforeach()
execute_process(COMMAND ${XGETTEXT} ${_common} -o ${OUT}.new ${_inputs}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE _rc)
file(REMOVE ${_parts})
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "xgettext could not join the template's parts")
endif()
# No creation time: the template changes only when its texts do.
file(READ ${OUT}.new _text)
file(REMOVE ${OUT}.new)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\\\\n\"\n" "" _text "${_text}")
string(REGEX REPLACE "^# SOME DESCRIPTIVE TITLE.\n# Copyright [^\n]*\n# This file [^\n]*\n# FIRST AUTHOR [^\n]*\n"
       "# The texts of the Velmora desktop program.\n" _text "${_text}")
file(WRITE ${OUT} "${_text}")
