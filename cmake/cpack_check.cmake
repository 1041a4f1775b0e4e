# Read by cpack before it packs: only a build configured as a package build
# (VELMORA_PACKAGE=ON: hardened, reproducible, no test certificate, no
# automation) may become a package.
if(NOT CPACK_VELMORA_PACKAGE)
  message(FATAL_ERROR "this build was not configured as a package build: configure with "
                      "the release preset (VELMORA_PACKAGE=ON) and run cpack there")
endif()
# Every time in the package is the source's (cpack reads SOURCE_DATE_EPOCH).
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VELMORA_SOURCE_DATE_EPOCH}")
endif()
