# Installs the program like any Linux desktop application: the executable in bin/,
# a desktop entry, AppStream metadata and the icon in every hicolor size, all named
# by the identifier so the desktop can match the running window to its entry.
# Also configures CPack to build a Debian package.

include(GNUInstallDirs)

set(VELMORA_APP_ID "com.velmora.desktop")
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _vlm_root)
set(_vlm_data "${_vlm_root}/data")
set(_vlm_icons "${_vlm_root}/icons")
set(VELMORA_ICON_SIZES 16 32 48 64 128 256 512)

# The release listed in the metadata must be the version being built, or software
# centres would show a stale version.
file(READ "${_vlm_data}/${VELMORA_APP_ID}.metainfo.xml.in" _vlm_metainfo)
if(NOT _vlm_metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "data/${VELMORA_APP_ID}.metainfo.xml.in has no <release> for version "
                      "${PROJECT_VERSION}; add one at the top of <releases>")
endif()

# The metadata names the store's own address: homepage and screenshots from
# VELMORA_SITE, each screenshot with the size of its picture (PNG: width and
# height at bytes 16 and 20).
set(VELMORA_SCREENSHOTS "")
foreach(_shot IN ITEMS "saved-catalog|The saved catalog, browsed without a connection"
                       "workspace-scanner|A scanned part code opens its part")
  string(REPLACE "|" ";" _shot "${_shot}")
  list(GET _shot 0 _name)
  list(GET _shot 1 _caption)
  file(READ "${_vlm_root}/docs/screenshots/${_name}.png" _hex OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${_hex}" 0 8 _w)
  string(SUBSTRING "${_hex}" 8 8 _h)
  math(EXPR _w "0x${_w}")
  math(EXPR _h "0x${_h}")
  set(_type "")
  if(VELMORA_SCREENSHOTS STREQUAL "")
    set(_type " type=\"default\"")
  endif()
  string(APPEND VELMORA_SCREENSHOTS
         "    <screenshot${_type}>\n"
         "      <caption>${_caption}</caption>\n"
         "      <image type=\"source\" width=\"${_w}\" height=\"${_h}\">"
         "${VELMORA_SITE}/desktop/screenshots/${_name}.png</image>\n"
         "    </screenshot>\n")
endforeach()
string(REGEX REPLACE "\n$" "" VELMORA_SCREENSHOTS "${VELMORA_SCREENSHOTS}")
set(_vlm_metainfo_out "${CMAKE_BINARY_DIR}/data/${VELMORA_APP_ID}.metainfo.xml")
configure_file("${_vlm_data}/${VELMORA_APP_ID}.metainfo.xml.in" "${_vlm_metainfo_out}" @ONLY)

install(FILES "${_vlm_data}/${VELMORA_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${_vlm_metainfo_out}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the Debian changelog, compressed as Debian ships them:
# gzip -9 without a name or time, so two builds give the same bytes.
find_program(VLM_GZIP gzip REQUIRED)
set(_vlm_man_gz "${CMAKE_BINARY_DIR}/data/vlm-desktop.1.gz")
set(_vlm_changelog_gz "${CMAKE_BINARY_DIR}/data/changelog.Debian.gz")
add_custom_command(OUTPUT "${_vlm_man_gz}"
                   COMMAND ${VLM_GZIP} -9nc "${_vlm_data}/vlm-desktop.1" > "${_vlm_man_gz}"
                   DEPENDS "${_vlm_data}/vlm-desktop.1" VERBATIM)
add_custom_command(OUTPUT "${_vlm_changelog_gz}"
                   COMMAND ${VLM_GZIP} -9nc "${_vlm_data}/debian/changelog" > "${_vlm_changelog_gz}"
                   DEPENDS "${_vlm_data}/debian/changelog" VERBATIM)
add_custom_target(vlm_docs ALL DEPENDS "${_vlm_man_gz}" "${_vlm_changelog_gz}")
install(FILES "${_vlm_man_gz}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${_vlm_data}/debian/copyright" "${_vlm_changelog_gz}"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vlm-desktop)
install(FILES "${_vlm_data}/debian/lintian-overrides"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vlm-desktop)
foreach(_size IN LISTS VELMORA_ICON_SIZES)
  install(FILES "${_vlm_icons}/hicolor/${_size}x${_size}/apps/${VELMORA_APP_ID}.png"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
install(FILES "${_vlm_icons}/hicolor/scalable/apps/${VELMORA_APP_ID}.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

if(VELMORA_TESTS AND TARGET vlm-desktop)
  string(REPLACE ";" "," _vlm_sizes "${VELMORA_ICON_SIZES}")
  add_test(NAME install.tree
           COMMAND ${CMAKE_COMMAND}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DCONFIG=$<CONFIG>
                   -DPREFIX=${CMAKE_BINARY_DIR}/tests/install/prefix
                   -DAPP_ID=${VELMORA_APP_ID}
                   -DVERSION=${PROJECT_VERSION}
                   -DICON_SIZES=${_vlm_sizes}
                   -DCONFIG_HEADER=${_vlm_root}/src/core/base/config.hpp
                   -DSITE=${VELMORA_SITE}
                   -P ${_vlm_root}/tests/install/check_install.cmake)
  set_tests_properties(install.tree PROPERTIES LABELS install)
endif()
if(VELMORA_TESTS)
  # The committed icons must be what the drawing script makes, so a change to the
  # mark cannot land half-applied.
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_Interpreter_FOUND)
    add_test(NAME install.icons
             COMMAND Python3::Interpreter ${_vlm_root}/tools/make-icons.py --check)
    set_tests_properties(install.icons PROPERTIES LABELS install)
  endif()
endif()

# Debian package: `cpack -G DEB` in a build configured with VELMORA_PACKAGE=ON
# (the release preset); scripts/package builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vlm-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora desktop team <desktop@velmora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "parts store window with offline catalog and scanner mode")
# Debian's description: paragraphs of short lines; " ." separates them.
# The long description (CPack puts the synopsis above it): short lines, and a
# line holding " ." between paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velmora puts the Velmora parts store into a window of its own, with a menu
bar and keyboard shortcuts for the work of every day.
.
Scanner mode reads part codes from a barcode scanner and opens the matching
part. A catalog of saved parts is kept on the computer and can be browsed
without a connection. Desktop notifications tell about orders and stock. The
window opens where it was left, and a second launch brings it to the front.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VELMORA_SITE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders as Debian ships them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian revision: the package's changelog is changelog.Debian, as for any
# package whose upstream version stands on its own.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed by dpkg-shlibdeps from the libraries the executable links,
# added to what the program runs: the page's process is started in its sandbox
# through bubblewrap, which reaches the session bus through xdg-dbus-proxy.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Whatever runs cpack, a build that is no package build is refused there too.
set(CPACK_PROJECT_CONFIG_FILE "${_vlm_root}/cmake/cpack_check.cmake")
set(CPACK_VELMORA_PACKAGE "${VELMORA_PACKAGE}")
set(CPACK_VELMORA_SOURCE_DATE_EPOCH "${VELMORA_SOURCE_DATE_EPOCH}")
include(CPack)
