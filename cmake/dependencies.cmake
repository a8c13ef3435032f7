# Third-party libraries, all from Debian packages installed by scripts/setup-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(nlohmann_json 3 REQUIRED)
# libcrypto is used by the page packer at build time only; the program does not link it.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

if(NOT WIN32)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
  # Xlib alone: the lost-display handler and the test helpers that drive a real window.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  # libxcb alone: the display check before the window shell loads, which needs no more than
  # the connection set-up (Xlib would add its own size and a few round trips to a later copy).
  # The program carries it and its authorisation libraries (libXau, libXdmcp) as static
  # archives: as shared libraries they are five to map and relocate (with libXdmcp's libbsd
  # and libmd) in every start, a later copy's included, which is most of what such a start
  # costs beyond a bare C++ program. The window shell module uses the shared ones through GTK.
  pkg_check_modules(XCB REQUIRED xcb)
  find_library(XCB_ARCHIVE NAMES libxcb.a REQUIRED)
  find_library(XAU_ARCHIVE NAMES libXau.a REQUIRED)
  find_library(XDMCP_ARCHIVE NAMES libXdmcp.a REQUIRED)
  add_library(vorna_xcb_static INTERFACE)
  target_include_directories(vorna_xcb_static SYSTEM INTERFACE ${XCB_INCLUDE_DIRS})
  target_link_libraries(vorna_xcb_static INTERFACE ${XCB_ARCHIVE} ${XAU_ARCHIVE} ${XDMCP_ARCHIVE})
endif()

if(VORNA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VORNA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
