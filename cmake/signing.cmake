# Authenticode signatures for the Windows program, its uninstaller and its installer, made with
# osslsigncode. The key belongs to the release and comes from outside the source tree:
#
#   VORNA_SIGN_PKCS12         a PKCS#12 file: the code-signing key, its certificate and the
#                             certificates of the chain up to (not necessarily including) the root
#   VORNA_SIGN_PASSWORD_FILE  a file whose first line is the PKCS#12 file's password (optional);
#                             only its path reaches the build files, never the password
#   VORNA_SIGN_TIMESTAMP_URL  RFC 3161 time-stamp servers, a list tried in order (optional)
#
# Each is a cache variable; when that is empty, the environment variable of the same name at
# configure time counts. Without a key the build is unsigned and says so in one line;
# VORNA_REQUIRE_SIGNATURE=ON (release builds) stops instead, and also without a time-stamp server,
# since a signature without a time stamp stops verifying when the certificate expires.
#
# Defines:
#   VORNA_SIGNING                TRUE when the build signs
#   VORNA_SIGN_SCRIPT            cmake -DFILE=<file> -P <this script> signs <file> in place
#   VORNA_SIGN_INPUTS            files whose change must sign again (the key, the settings)
#   vorna_sign_after_build(tgt)  signs the target's file after every link

option(VORNA_REQUIRE_SIGNATURE
       "Stop unless the Windows build can sign with a key and time-stamp its signatures" OFF)

foreach(setting PKCS12 PASSWORD_FILE TIMESTAMP_URL)
  set(VORNA_SIGN_${setting} "" CACHE STRING "Windows code signing: see cmake/signing.cmake")
  if(NOT VORNA_SIGN_${setting} STREQUAL "")
    set(vorna_sign_${setting} "${VORNA_SIGN_${setting}}")
  elseif(NOT "$ENV{VORNA_SIGN_${setting}}" STREQUAL "")
    set(vorna_sign_${setting} "$ENV{VORNA_SIGN_${setting}}")
  else()
    set(vorna_sign_${setting} "")
  endif()
endforeach()

set(VORNA_SIGNING FALSE)
set(VORNA_SIGN_SCRIPT "")
set(VORNA_SIGN_INPUTS "")
if(vorna_sign_PKCS12 STREQUAL "")
  if(VORNA_REQUIRE_SIGNATURE)
    message(FATAL_ERROR "VORNA_REQUIRE_SIGNATURE is ON but no signing key is given "
                        "(VORNA_SIGN_PKCS12, as a cache or environment variable)")
  endif()
  message(STATUS "Windows build UNSIGNED: no VORNA_SIGN_PKCS12 key given, so vorna.exe, "
                 "the uninstaller and the installer carry no signature")
else()
  if(VORNA_REQUIRE_SIGNATURE AND vorna_sign_TIMESTAMP_URL STREQUAL "")
    message(FATAL_ERROR "VORNA_REQUIRE_SIGNATURE is ON but no time-stamp server is given "
                        "(VORNA_SIGN_TIMESTAMP_URL, as a cache or environment variable)")
  endif()
  # A key that is named but cannot be used is an error, never a quietly unsigned build.
  get_filename_component(vorna_sign_PKCS12 "${vorna_sign_PKCS12}" ABSOLUTE)
  if(NOT EXISTS "${vorna_sign_PKCS12}")
    message(FATAL_ERROR "signing key ${vorna_sign_PKCS12} (VORNA_SIGN_PKCS12) does not exist")
  endif()
  set(VORNA_SIGN_INPUTS "${vorna_sign_PKCS12}")
  if(NOT vorna_sign_PASSWORD_FILE STREQUAL "")
    get_filename_component(vorna_sign_PASSWORD_FILE "${vorna_sign_PASSWORD_FILE}" ABSOLUTE)
    if(NOT EXISTS "${vorna_sign_PASSWORD_FILE}")
      message(FATAL_ERROR "password file ${vorna_sign_PASSWORD_FILE} (VORNA_SIGN_PASSWORD_FILE) "
                          "does not exist")
    endif()
    list(APPEND VORNA_SIGN_INPUTS "${vorna_sign_PASSWORD_FILE}")
  endif()
  find_program(VORNA_OSSLSIGNCODE osslsigncode)
  if(NOT VORNA_OSSLSIGNCODE)
    message(FATAL_ERROR "osslsigncode is not installed (scripts/setup-deps installs it); "
                        "it signs the Windows files with ${vorna_sign_PKCS12}")
  endif()

  set(VORNA_SIGNING TRUE)
  set(VORNA_SIGN_SCRIPT ${CMAKE_BINARY_DIR}/signing/sign_file.cmake)
  set(sign_osslsigncode "${VORNA_OSSLSIGNCODE}")
  set(sign_pkcs12 "${vorna_sign_PKCS12}")
  set(sign_password_file "${vorna_sign_PASSWORD_FILE}")
  set(sign_timestamp_urls "${vorna_sign_TIMESTAMP_URL}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/sign_file.cmake.in ${VORNA_SIGN_SCRIPT} @ONLY)
  list(APPEND VORNA_SIGN_INPUTS ${VORNA_SIGN_SCRIPT})
  if(sign_timestamp_urls STREQUAL "")
    set(stamped "without a time stamp")
  else()
    set(stamped "time-stamped by ${sign_timestamp_urls}")
  endif()
  message(STATUS "Windows build signed with ${vorna_sign_PKCS12}, ${stamped}")
endif()

function(vorna_sign_after_build target)
  if(VORNA_SIGNING)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -P ${VORNA_SIGN_SCRIPT}
                       VERBATIM)
    # A new key or new settings sign the program again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VORNA_SIGN_INPUTS})
  endif()
endfunction()
