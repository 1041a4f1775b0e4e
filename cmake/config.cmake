include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
vlm_check_site("${VELMORA_SITE}")
vlm_check_package_options("${VELMORA_PACKAGE}" "${VELMORA_TRUST_CERT}" "${VELMORA_AUTOMATION}")
string(REGEX REPLACE "^https://" "" VELMORA_SITE_HOSTPORT "${VELMORA_SITE}")
string(REGEX REPLACE ":[0-9]+$" "" VELMORA_SITE_HOST "${VELMORA_SITE_HOSTPORT}")
string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" VELMORA_SITE_HOST "${VELMORA_SITE_HOST}")

if(VELMORA_TRUST_CERT)
  get_filename_component(VELMORA_TRUST_CERT "${VELMORA_TRUST_CERT}" ABSOLUTE)
  vlm_check_trust_cert("${VELMORA_TRUST_CERT}")
endif()

set(VELMORA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

# The message catalogs: installed under share/locale of the prefix the program
# runs from (/usr for the package, whose files CPack places under /usr). A build
# that is no package build also knows its own tree's catalogs (po/), so it runs
# in the user's language before it is installed; a package build has no path of
# the build machine in it.
include(GNUInstallDirs)
set(VELMORA_TEXT_DOMAIN "vlm-desktop")
if(VELMORA_PACKAGE)
  set(VELMORA_LOCALE_DIR "/usr/${CMAKE_INSTALL_LOCALEDIR}")
  set(VELMORA_BUILD_LOCALE_DIR "")
else()
  set(VELMORA_LOCALE_DIR "${CMAKE_INSTALL_FULL_LOCALEDIR}")
  set(VELMORA_BUILD_LOCALE_DIR "${CMAKE_BINARY_DIR}/locale")
endif()
set(VELMORA_AUTOMATION_VALUE false)
if(VELMORA_AUTOMATION)
  set(VELMORA_AUTOMATION_VALUE true)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in
               ${VELMORA_GENERATED_DIR}/velmora/build_config.hpp @ONLY)
