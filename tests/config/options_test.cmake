cmake_minimum_required(VERSION 3.25)
# The build options are refused at configure time with a clear message.
# Each case: KIND|VALUE|ok or the start of the expected message.
set(dir "${CMAKE_CURRENT_BINARY_DIR}")
file(WRITE "${dir}/cert.pem" "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")
file(WRITE "${dir}/key-and-cert.pem" "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")
file(WRITE "${dir}/not-pem.txt" "hello\n")
set(cases
  "site|https://store.velmora.example|ok"
  "site|https://127.0.0.1:48443|ok"
  "site|https://[::1]:8443|ok"
  "site|https://a-b.example.com:1|ok"
  "site|http://store.velmora.example|is not an https origin"
  "site|https://store.velmora.example/|is not an https origin"
  "site|https://store.velmora.example/shop|is not an https origin"
  "site|https://Store.Velmora.example|is not an https origin"
  "site|https://user@store.velmora.example|is not an https origin"
  "site|https://store.velmora.example?x|is not an https origin"
  "site|https://-bad.example|is not an https origin"
  "site||is not an https origin"
  "site|https://store.velmora.example:443|the port must be"
  "site|https://store.velmora.example:0443|the port must be"
  "site|https://store.velmora.example:65536|the port must be"
  "site|https://127.000.0.1|write 'https://127.0.0.1'"
  "site|https://0x7f.0.0.1:8443|write 'https://127.0.0.1:8443'"
  "site|https://0177.1|write 'https://127.0.0.1'"
  "site|https://2130706433|write 'https://127.0.0.1'"
  "site|https://0x|write 'https://0.0.0.0'"
  "site|https://10.0.0.1|ok"
  "site|https://256.0.0.1|not a valid domain or IP address"
  "site|https://1.2.3.4.5|not a valid domain or IP address"
  "site|https://1.2.65536|not a valid domain or IP address"
  "site|https://store.09|not a valid domain or IP address"
  "site|https://[0::1]|write 'https://\\[::1\\]'"
  "site|https://[0:0:0:0:0:0:0:1]:8443|write 'https://\\[::1\\]:8443'"
  "site|https://[2001:db8:0:0:1:0:0:1]|write 'https://\\[2001:db8::1:0:0:1\\]'"
  "site|https://[::ffff:127.0.0.1]|write 'https://\\[::ffff:7f00:1\\]'"
  "site|https://[2001:db8::1:0:0:1]|ok"
  "site|https://[1::2::3]|not a valid domain or IP address"
  "site|https://[1:2:3:4:5:6:7]|not a valid domain or IP address"
  "site|https://[::1.2.3.04]|not a valid domain or IP address"
  "cert|${dir}/cert.pem|ok"
  "cert|${dir}/missing.pem|does not exist"
  "cert|${dir}/not-pem.txt|holds no PEM certificate"
  "cert|${dir}/key-and-cert.pem|holds a private key"
  # A package build refuses what only the demo and test builds may have.
  "package|cert=${dir}/cert.pem|VELMORA_TRUST_CERT=.* in a package build"
  "package|automation=ON|VELMORA_AUTOMATION=ON in a package build"
  "package|automation=OFF|ok"
  "package||ok"
  "not-package|cert=${dir}/cert.pem,automation=ON|ok"
  # The presets, configured for real (each stops at the check, or is a whole configure).
  "preset|release,-DVELMORA_AUTOMATION=ON|VELMORA_AUTOMATION=ON in a package build"
  "preset|release,-DVELMORA_TRUST_CERT=${dir}/cert.pem|VELMORA_TRUST_CERT=.* in a package build"
  "preset|release,-DVELMORA_PACKAGE=OFF,-DVELMORA_AUTOMATION=ON|ok"
  "preset|demo,-DVELMORA_TRUST_CERT=${dir}/cert.pem|ok"
  "preset|test,-DVELMORA_TRUST_CERT=${dir}/cert.pem|ok")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 kind)
  list(GET parts 1 value)
  list(GET parts 2 expected)
  if(kind STREQUAL "preset")
    # A configure in a scratch tree: PRESET,-DVAR=VALUE,...
    string(REPLACE "," ";" args "${value}")
    list(POP_FRONT args preset)
    file(REMOVE_RECURSE "${dir}/preset-build")
    execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} -S ${CMAKE_CURRENT_LIST_DIR}/../..
                            -B ${dir}/preset-build -Wno-dev ${args}
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -DKIND=${kind} "-DVALUE=${value}"
                            -P ${CMAKE_CURRENT_LIST_DIR}/check_one.cmake
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(expected STREQUAL "ok")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${kind} '${value}' should be accepted: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(rc EQUAL 0 OR NOT err MATCHES "${expected}")
    message(SEND_ERROR "${kind} '${value}' should be refused with '${expected}': ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${dir}/preset-build")
list(LENGTH cases n)
message(STATUS "build option checks: ${n} cases, ${failures} failed")
