# Checks of the build options, shared by the configuration and its tests.

function(vlm_check_site value)
  # The store origin must be an https origin exactly as a browser serializes it,
  # because page scripts compare `location.origin` with it byte for byte.
  if(NOT value MATCHES "^https://([a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*|\\[[0-9a-f:.]+\\])(:[0-9]+)?$")
    message(FATAL_ERROR
      "VELMORA_SITE='${value}' is not an https origin: expected https://host or "
      "https://host:port in lower case, with no path, query or trailing slash")
  endif()
  if(value MATCHES ":([0-9]+)$")
    set(_port "${CMAKE_MATCH_1}")
    if(_port STREQUAL "443" OR _port MATCHES "^0" OR _port GREATER 65535)
      message(FATAL_ERROR
        "VELMORA_SITE='${value}': the port must be 1-65535 without leading zeros, and the "
        "default port 443 is left out of an origin")
    endif()
  endif()
endfunction()

function(vlm_check_trust_cert path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "VELMORA_TRUST_CERT='${path}' does not exist")
  endif()
  file(READ "${path}" _pem)
  if(NOT _pem MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "VELMORA_TRUST_CERT='${path}' holds no PEM certificate")
  endif()
  if(_pem MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "VELMORA_TRUST_CERT='${path}' holds a private key; "
                        "give the certificate alone")
  endif()
endfunction()
