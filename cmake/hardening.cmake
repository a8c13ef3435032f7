# Hardening of the release flavour on Linux, as Debian builds its own packages: position-
# independent executables, read-only relocations bound at start, fortified libc calls and
# stack protectors. The sanitizer flavour and the Windows cross build keep their own flags.
if(WIN32 OR NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# _FORTIFY_SOURCE needs an optimising build, which Release is; -U first so that a compiler
# that predefines it does not warn about a redefinition.
add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
