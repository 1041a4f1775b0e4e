# Installs the build into an empty prefix and checks the tree a desktop expects:
# exactly the files below, named by the identifier, icons of the right size, and
# desktop entry and AppStream metadata that the freedesktop validators accept.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=... -DVERSION=... -DICON_SIZES=16,32,...
#       -DCONFIG_HEADER=.../config.hpp -DSITE=https://... -DLINGUAS=de;fr;...
#       -DTEXT_DOMAIN=vlm-desktop [-DCONFIG=Debug] -P check_install.cmake

cmake_minimum_required(VERSION 3.25)

foreach(_var BUILD_DIR PREFIX APP_ID VERSION ICON_SIZES CONFIG_HEADER SITE LINGUAS TEXT_DOMAIN)
  if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
    message(FATAL_ERROR "check_install.cmake: -D${_var}=... is required")
  endif()
endforeach()

string(REPLACE "," ";" ICON_SIZES "${ICON_SIZES}")
set(_failures "")
macro(fail text)
  string(APPEND _failures "  ${text}\n")
endmacro()

# The identifier the program itself uses (window class, notifications, data folder)
# must be the one every installed file is named after.
file(READ "${CONFIG_HEADER}" _config)
if(NOT _config MATCHES "identifier = \"([^\"]*)\"")
  message(FATAL_ERROR "no identifier constant in ${CONFIG_HEADER}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL APP_ID)
  fail("the program's identifier is '${CMAKE_MATCH_1}', the installed files use '${APP_ID}'")
endif()

file(REMOVE_RECURSE "${PREFIX}")
set(_install ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
if(CONFIG)
  list(APPEND _install --config "${CONFIG}")
endif()
execute_process(COMMAND ${_install} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${_rc}):\n${_out}")
endif()

# The whole tree, so a stray install rule (a static library, a header, a test
# program) shows up here instead of in the package.
set(_desktop "share/applications/${APP_ID}.desktop")
set(_metainfo "share/metainfo/${APP_ID}.metainfo.xml")
set(_expected bin/vlm-desktop "${_desktop}" "${_metainfo}"
              "share/icons/hicolor/scalable/apps/${APP_ID}.svg"
              share/man/man1/vlm-desktop.1.gz share/doc/vlm-desktop/copyright
              share/doc/vlm-desktop/changelog.Debian.gz share/lintian/overrides/vlm-desktop)
foreach(_size IN LISTS ICON_SIZES)
  list(APPEND _expected "share/icons/hicolor/${_size}x${_size}/apps/${APP_ID}.png")
endforeach()
# A message catalog per translated language, where gettext looks for it.
foreach(_lang IN LISTS LINGUAS)
  set(_mo "share/locale/${_lang}/LC_MESSAGES/${TEXT_DOMAIN}.mo")
  list(APPEND _expected "${_mo}")
  if(EXISTS "${PREFIX}/${_mo}")
    file(READ "${PREFIX}/${_mo}" _magic LIMIT 4 HEX)
    if(NOT _magic STREQUAL "de120495")
      fail("${_mo} is no message catalog")
    endif()
  endif()
endforeach()
file(GLOB_RECURSE _found LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT _found)
list(SORT _expected)
if(NOT _found STREQUAL _expected)
  set(_missing ${_expected})
  list(REMOVE_ITEM _missing ${_found})
  set(_extra ${_found})
  list(REMOVE_ITEM _extra ${_expected})
  foreach(_f IN LISTS _missing)
    fail("missing: ${_f}")
  endforeach()
  foreach(_f IN LISTS _extra)
    fail("not expected: ${_f}")
  endforeach()
endif()

if(EXISTS "${PREFIX}/bin/vlm-desktop")
  execute_process(COMMAND test -x "${PREFIX}/bin/vlm-desktop" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    fail("bin/vlm-desktop is not executable")
  endif()
endif()

# Icons: PNG, RGBA, the size their folder names. IHDR follows the signature:
# width at byte 16, height at 20, bit depth at 24, colour type at 25.
foreach(_size IN LISTS ICON_SIZES)
  set(_png "${PREFIX}/share/icons/hicolor/${_size}x${_size}/apps/${APP_ID}.png")
  if(NOT EXISTS "${_png}")
    continue()
  endif()
  file(READ "${_png}" _hex LIMIT 26 HEX)
  string(SUBSTRING "${_hex}" 0 32 _head)
  string(SUBSTRING "${_hex}" 32 8 _w)
  string(SUBSTRING "${_hex}" 40 8 _h)
  string(SUBSTRING "${_hex}" 48 4 _depth_type)
  math(EXPR _w "0x${_w}")
  math(EXPR _h "0x${_h}")
  if(NOT _head STREQUAL "89504e470d0a1a0a0000000d49484452")
    fail("${_size}x${_size} icon is not a PNG")
  elseif(NOT _w EQUAL _size OR NOT _h EQUAL _size)
    fail("${_size}x${_size} icon is ${_w}x${_h}")
  elseif(NOT _depth_type STREQUAL "0806")
    fail("${_size}x${_size} icon is not 8-bit RGBA")
  endif()
endforeach()
set(_svg "${PREFIX}/share/icons/hicolor/scalable/apps/${APP_ID}.svg")
if(EXISTS "${_svg}")
  file(READ "${_svg}" _text)
  if(NOT _text MATCHES "<svg[^>]* viewBox=")
    fail("the scalable icon is not an SVG with a viewBox")
  endif()
endif()

# The entry must start the installed program, show the installed icon and claim
# the window by its WM class; the metadata must point at the entry.
if(EXISTS "${PREFIX}/${_desktop}")
  file(STRINGS "${PREFIX}/${_desktop}" _lines)
  foreach(_kv "Exec=vlm-desktop" "Icon=${APP_ID}" "StartupWMClass=${APP_ID}" "Type=Application"
              "Terminal=false" "SingleMainWindow=true" "X-GNOME-UsesNotifications=true")
    if(NOT _kv IN_LIST _lines)
      fail("${_desktop} has no line '${_kv}'")
    endif()
  endforeach()
endif()
if(EXISTS "${PREFIX}/${_metainfo}")
  file(READ "${PREFIX}/${_metainfo}" _text)
  foreach(_frag "<id>${APP_ID}</id>"
                "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
                "<release version=\"${VERSION}\"" "<binary>vlm-desktop</binary>"
                "<url type=\"homepage\">${SITE}</url>" "<screenshot type=\"default\">"
                "<content_rating type=\"oars-1.1\">")
    string(FIND "${_text}" "${_frag}" _at)
    if(_at LESS 0)
      fail("${_metainfo} lacks ${_frag}")
    endif()
  endforeach()
endif()

function(validate tool file)
  find_program(_exe ${tool} NO_CACHE)
  if(NOT _exe)
    message(FATAL_ERROR "${tool} is not installed (scripts/install-deps installs it)")
  endif()
  execute_process(COMMAND ${_exe} ${ARGN} "${PREFIX}/${file}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  # SingleMainWindow is a key of the Desktop Entry Specification 1.5; a
  # validator of 1.4 (desktop-file-utils before 0.27) takes it for an unknown
  # key, and that one complaint, alone, is no fault of the entry.
  if(tool STREQUAL "desktop-file-validate" AND NOT _rc EQUAL 0)
    execute_process(COMMAND ${_exe} --help OUTPUT_VARIABLE _help ERROR_QUIET)
    string(REGEX REPLACE "[^\n]*error: file contains key \"SingleMainWindow\" in group \"Desktop Entry\", but keys extending the format should start with \"X-\"\n?"
           "" _rest "${_out}")
    if(_help MATCHES "specification 1\\.4" AND NOT _rest MATCHES "(error|warning):")
      set(_rc 0)
      set(_out "${_rest}")
    endif()
  endif()
  # desktop-file-validate exits 0 on warnings; a warning is a fault here too.
  if(NOT _rc EQUAL 0 OR _out MATCHES "(error|warning):")
    set(_failures "${_failures}  ${tool} rejects ${file}:\n${_out}\n" PARENT_SCOPE)
  endif()
endfunction()
if(EXISTS "${PREFIX}/${_desktop}")
  validate(desktop-file-validate "${_desktop}")
endif()
if(EXISTS "${PREFIX}/${_metainfo}")
  validate(appstreamcli "${_metainfo}" validate --pedantic --no-net)
endif()

if(_failures)
  message(FATAL_ERROR "installed tree in ${PREFIX} is wrong:\n${_failures}")
endif()
message(STATUS "installed tree in ${PREFIX} is complete")
