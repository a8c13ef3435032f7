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
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
endif()

if(VORNA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VORNA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
