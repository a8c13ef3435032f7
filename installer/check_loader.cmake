# Refuses to pack any WebView2Loader.dll but Microsoft's: the file must be byte for byte the one
# inside the restored SDK package (whose content hash the locked restore has checked), so a test
# double or a stale copy can never reach the installer.
# Usage: cmake -DCANDIDATE=<dll> -DPACKAGE=<the .nupkg> -DWORK=<scratch dir> -P check_loader.cmake
set(inside build/native/x64/WebView2Loader.dll)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${PACKAGE} ${inside}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/${inside})
  message(FATAL_ERROR "installer: ${PACKAGE} holds no ${inside}")
endif()
file(SIZE ${WORK}/${inside} expected_size)
file(SHA256 ${WORK}/${inside} expected_digest)
file(SIZE ${CANDIDATE} size)
file(SHA256 ${CANDIDATE} digest)
if(NOT size EQUAL expected_size OR NOT digest STREQUAL expected_digest)
  message(FATAL_ERROR "installer: ${CANDIDATE} (${size} bytes, sha256 ${digest}) is not the "
                      "SDK's loader (${expected_size} bytes, sha256 ${expected_digest})")
endif()
file(REMOVE_RECURSE ${WORK})
