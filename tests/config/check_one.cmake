cmake_minimum_required(VERSION 3.25)
# cmake -DKIND=site|cert -DVALUE=... -P check_one.cmake: runs one option check.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/checks.cmake)
if(KIND STREQUAL "site")
  vlm_check_site("${VALUE}")
else()
  vlm_check_trust_cert("${VALUE}")
endif()
