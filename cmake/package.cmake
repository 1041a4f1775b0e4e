# A package build (VELMORA_PACKAGE=ON, the release preset): what the Debian
# package ships. Compiled and linked with the distribution's hardening flags
# (dpkg-buildflags with every hardening feature: fortify, stack protector,
# stack-clash and control-flow protection, full RELRO with BIND_NOW, PIE), and
# reproducible: one commit gives the same bytes wherever and whenever it is
# built, so anyone can check a package against its source.

if(NOT VELMORA_PACKAGE)
  return()
endif()

find_program(VLM_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(_kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  # Run in the source tree: the flags map its path to "." (-ffile-prefix-map),
  # so no build path reaches the binary.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${VLM_DPKG_BUILDFLAGS} --get ${_kind}
                  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                  OUTPUT_VARIABLE _vlm_${_kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${_kind} failed (${_rc})")
  endif()
endforeach()
# dpkg before 1.22 (Debian 12) has no stackclash and branch features: the same
# flags by hand, as later versions give them on amd64.
foreach(_flag -fstack-clash-protection -fcf-protection)
  foreach(_kind CFLAGS CXXFLAGS)
    if(NOT _vlm_${_kind} MATCHES "${_flag}")
      string(APPEND _vlm_${_kind} " ${_flag}")
    endif()
  endforeach()
endforeach()
string(APPEND CMAKE_C_FLAGS " ${_vlm_CPPFLAGS} ${_vlm_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${_vlm_CPPFLAGS} ${_vlm_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_vlm_LDFLAGS}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_vlm_LDFLAGS}")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

# The package's file times: SOURCE_DATE_EPOCH when the caller gives it, else the
# time of the last commit.
set(VELMORA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(VELMORA_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE VELMORA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _rc ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      set(VELMORA_SOURCE_DATE_EPOCH "")
    endif()
  endif()
endif()
if(NOT VELMORA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "a package build needs the time of its source: build from a git "
                      "checkout or set SOURCE_DATE_EPOCH")
endif()

# Stripped as Debian strips (the compiler's .comment goes too).
set(CMAKE_STRIP "${CMAKE_CURRENT_LIST_DIR}/debian-strip")
