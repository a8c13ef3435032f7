# Microsoft's WebView2 SDK for the Windows build, restored at configure time by the .NET SDK's
# NuGet client from the pinned project in shell/win32/sdk (locked mode: the lock file's content
# hash must match). Where the client asks is the client's own configuration. Nothing of the SDK
# is kept in the source tree: the package lands in the build directory.
#
# Defines:
#   vorna_webview2_sdk            interface target: WebView2.h and what mingw-w64 needs around it
#   VORNA_WEBVIEW2_SDK_VERSION    the pinned version
#   VORNA_WEBVIEW2_SDK_LOADER     the package's x64 WebView2Loader.dll
#   VORNA_WEBVIEW2_SDK_LICENSE    the package's licence text

set(sdk_project_dir ${PROJECT_SOURCE_DIR}/shell/win32/sdk)
file(READ ${sdk_project_dir}/WebView2Sdk.csproj sdk_project)
if(NOT sdk_project MATCHES "Include=\"Microsoft\\.Web\\.WebView2\" Version=\"\\[([0-9.]+)\\]\"")
  message(FATAL_ERROR "WebView2 SDK: shell/win32/sdk/WebView2Sdk.csproj pins no exact version")
endif()
set(VORNA_WEBVIEW2_SDK_VERSION ${CMAKE_MATCH_1})

find_program(VORNA_DOTNET dotnet)
if(NOT VORNA_DOTNET)
  message(FATAL_ERROR "WebView2 SDK: the .NET SDK's NuGet client (dotnet) is not installed; "
                      "it restores Microsoft.Web.WebView2 ${VORNA_WEBVIEW2_SDK_VERSION}")
endif()

set(sdk_restore_dir ${CMAKE_BINARY_DIR}/webview2-sdk)
set(ENV{DOTNET_CLI_TELEMETRY_OPTOUT} 1)
set(ENV{DOTNET_NOLOGO} 1)
set(ENV{DOTNET_SKIP_FIRST_TIME_EXPERIENCE} 1)
execute_process(
  COMMAND ${VORNA_DOTNET} restore ${sdk_project_dir}/WebView2Sdk.csproj --locked-mode
          --packages ${sdk_restore_dir}/packages
          -p:MSBuildProjectExtensionsPath=${sdk_restore_dir}/obj/
  RESULT_VARIABLE sdk_restore_status
  OUTPUT_VARIABLE sdk_restore_output
  ERROR_VARIABLE sdk_restore_output)
if(NOT sdk_restore_status EQUAL 0)
  # One line naming the cause: the client's first error, else its last word.
  string(REGEX MATCH "error [^\n]*" sdk_restore_error "${sdk_restore_output}")
  if(NOT sdk_restore_error)
    string(STRIP "${sdk_restore_output}" sdk_restore_error)
    string(REGEX REPLACE ".*\n" "" sdk_restore_error "${sdk_restore_error}")
  endif()
  string(REGEX REPLACE "[ \t]*\\[[^]]*\\.csproj\\]$" "" sdk_restore_error "${sdk_restore_error}")
  message(FATAL_ERROR "WebView2 SDK: restoring Microsoft.Web.WebView2 "
                      "${VORNA_WEBVIEW2_SDK_VERSION} failed: ${sdk_restore_error}")
endif()

set(sdk_package_dir
    ${sdk_restore_dir}/packages/microsoft.web.webview2/${VORNA_WEBVIEW2_SDK_VERSION})
set(VORNA_WEBVIEW2_SDK_LOADER ${sdk_package_dir}/build/native/x64/WebView2Loader.dll)
set(VORNA_WEBVIEW2_SDK_LICENSE ${sdk_package_dir}/LICENSE.txt)
foreach(sdk_file IN ITEMS ${sdk_package_dir}/build/native/include/WebView2.h
                          ${VORNA_WEBVIEW2_SDK_LOADER} ${VORNA_WEBVIEW2_SDK_LICENSE})
  if(NOT EXISTS ${sdk_file})
    message(FATAL_ERROR "WebView2 SDK: the restored package lacks ${sdk_file}")
  endif()
endforeach()

# mingw-w64 ships <eventtoken.h> in lower case while WebView2.h includes "EventToken.h"; on a
# case-sensitive file system a forwarding header bridges the two. The SDK header defines every
# interface id itself (selectany), so no GUID library is needed, and mingw-w64's rpcndr.h is
# the version it asks for (475).
set(sdk_shim_dir ${sdk_restore_dir}/mingw-shim)
file(WRITE ${sdk_shim_dir}/EventToken.h.new "#include <eventtoken.h>\n")
file(COPY_FILE ${sdk_shim_dir}/EventToken.h.new ${sdk_shim_dir}/EventToken.h ONLY_IF_DIFFERENT)

add_library(vorna_webview2_sdk INTERFACE)
target_include_directories(vorna_webview2_sdk SYSTEM INTERFACE
  ${sdk_package_dir}/build/native/include ${sdk_shim_dir})
# MIDL's "#pragma warning" lines are MSVC's; the include is a system one, but GCC still
# reports unknown pragmas there.
target_compile_options(vorna_webview2_sdk INTERFACE -Wno-unknown-pragmas)
message(STATUS "WebView2 SDK ${VORNA_WEBVIEW2_SDK_VERSION}: ${sdk_package_dir}")
