# Cross build of the Windows program with Debian's mingw-w64 (64-bit, POSIX thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORNA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORNA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORNA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORNA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VORNA_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VORNA_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${VORNA_MINGW_TRIPLET}-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP ${VORNA_MINGW_TRIPLET}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VORNA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 APIs (GetDpiForWindow, DWM attributes) are declared only from this version on.
# GCC 12 reports bogus -Wrestrict overlaps inside std::string at -O3 (GCC bug 105651).
# Debugging information (DWARF 4, which older readers take too), so that the frames of a stuck
# test copy under Wine can be named (addr2line on debug/vorna.exe); the shipped program is
# stripped of it (app/CMakeLists.txt).
set(VORNA_MINGW_FLAGS "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE -Wno-restrict -gdwarf-4")
set(CMAKE_C_FLAGS_INIT "${VORNA_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VORNA_MINGW_FLAGS}")
# No runtime DLLs of the compiler, and the main thread's 1 MiB stack instead of mingw's 2 MiB
# default. The program itself is marked windowed (-mwindows) by its WIN32_EXECUTABLE property.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--stack,1048576")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Header-only host packages (nlohmann_json) and the ICU C headers for the run-time loaded
# icu.dll are taken from the build machine. They are exposed through a staging prefix that
# holds only those folders, so that -isystem never puts the host's /usr/include (glibc) in
# front of mingw's own headers.
set(VORNA_HOST_HEADERS_PREFIX ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VORNA_HOST_HEADERS_PREFIX}/include ${VORNA_HOST_HEADERS_PREFIX}/share/cmake)
foreach(link IN ITEMS include/nlohmann include/unicode include/openssl share/cmake/nlohmann_json)
  if(NOT EXISTS ${VORNA_HOST_HEADERS_PREFIX}/${link} AND EXISTS /usr/${link})
    file(CREATE_LINK /usr/${link} ${VORNA_HOST_HEADERS_PREFIX}/${link} SYMBOLIC)
  endif()
endforeach()
set(nlohmann_json_DIR ${VORNA_HOST_HEADERS_PREFIX}/share/cmake/nlohmann_json CACHE PATH "")

# ICU is not linked on Windows (icu.dll is loaded at run time where the system has it), and
# libcrypto serves only the page packer, which runs on the build machine. Both lookups must
# still succeed; their libraries resolve to an empty archive, so a stray link adds nothing.
set(VORNA_EMPTY_ARCHIVE ${VORNA_HOST_HEADERS_PREFIX}/lib/libvorna-none.a)
if(NOT EXISTS ${VORNA_EMPTY_ARCHIVE})
  file(WRITE ${VORNA_EMPTY_ARCHIVE} "!<arch>\n")
endif()
set(ICU_INCLUDE_DIR ${VORNA_HOST_HEADERS_PREFIX}/include CACHE PATH "")
set(ICU_UC_LIBRARY_RELEASE ${VORNA_EMPTY_ARCHIVE} CACHE FILEPATH "")
set(OPENSSL_INCLUDE_DIR ${VORNA_HOST_HEADERS_PREFIX}/include CACHE PATH "")
set(LIB_EAY ${VORNA_EMPTY_ARCHIVE} CACHE FILEPATH "")

