# The store origin must be an https origin exactly as a browser serializes it,
# because page scripts compare `location.origin` with it byte for byte.
if(NOT VELMORA_SITE MATCHES "^https://([a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*|\\[[0-9a-f:.]+\\])(:[0-9]+)?$")
  message(FATAL_ERROR
    "VELMORA_SITE='${VELMORA_SITE}' is not an https origin: expected https://host or "
    "https://host:port in lower case, with no path, query or trailing slash")
endif()
if(VELMORA_SITE MATCHES ":([0-9]+)$")
  set(_port "${CMAKE_MATCH_1}")
  if(_port STREQUAL "443" OR _port MATCHES "^0" OR _port GREATER 65535)
    message(FATAL_ERROR
      "VELMORA_SITE='${VELMORA_SITE}': the port must be 1-65535 without leading zeros, and the "
      "default port 443 is left out of an origin")
  endif()
endif()
string(REGEX REPLACE "^https://" "" VELMORA_SITE_HOSTPORT "${VELMORA_SITE}")
string(REGEX REPLACE ":[0-9]+$" "" VELMORA_SITE_HOST "${VELMORA_SITE_HOSTPORT}")
string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" VELMORA_SITE_HOST "${VELMORA_SITE_HOST}")

if(VELMORA_TRUST_CERT)
  get_filename_component(VELMORA_TRUST_CERT "${VELMORA_TRUST_CERT}" ABSOLUTE)
  if(NOT EXISTS "${VELMORA_TRUST_CERT}")
    message(FATAL_ERROR "VELMORA_TRUST_CERT='${VELMORA_TRUST_CERT}' does not exist")
  endif()
  file(READ "${VELMORA_TRUST_CERT}" _pem)
  if(NOT _pem MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "VELMORA_TRUST_CERT='${VELMORA_TRUST_CERT}' holds no PEM certificate")
  endif()
  if(_pem MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "VELMORA_TRUST_CERT='${VELMORA_TRUST_CERT}' holds a private key; "
                        "give the certificate alone")
  endif()
endif()

set(VELMORA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(VELMORA_AUTOMATION_VALUE false)
if(VELMORA_AUTOMATION)
  set(VELMORA_AUTOMATION_VALUE true)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in
               ${VELMORA_GENERATED_DIR}/velmora/build_config.hpp @ONLY)
