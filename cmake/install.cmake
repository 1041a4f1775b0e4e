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
file(READ "${_vlm_data}/${VELMORA_APP_ID}.metainfo.xml" _vlm_metainfo)
if(NOT _vlm_metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "data/${VELMORA_APP_ID}.metainfo.xml has no <release> for version "
                      "${PROJECT_VERSION}; add one at the top of <releases>")
endif()

install(FILES "${_vlm_data}/${VELMORA_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${_vlm_data}/${VELMORA_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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

# Debian package: `cpack -G DEB` in a build directory (a Release build is the one to ship).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vlm-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora <desktop@velmora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmora desktop app")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The Velmora parts store in its own window, with a menu bar, a barcode scanner mode, "
       "a saved catalog that can be browsed offline and desktop notifications.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://store.velmora.example")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed by dpkg-shlibdeps from the libraries the executable links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
