# Cross-builds 64-bit Windows programs with Debian's mingw-w64 toolchain (the
# POSIX-threads variant, so std::thread and std::mutex work) and runs them
# under Wine, so CTest runs every Windows test program as it is.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZVUKOVID_WIN_PREFIX=$(bash scripts/windows/build-deps.sh | tail -n1)
#
# ZVUKOVID_WIN_PREFIX is the folder the libraries were built into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZVUKOVID_WIN_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZVUKOVID_WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZVUKOVID_WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ZVUKOVID_WIN_HOST}-windres)

# Try-compiles see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZVUKOVID_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ZVUKOVID_WIN_HOST})
if(ZVUKOVID_WIN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZVUKOVID_WIN_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${ZVUKOVID_WIN_PREFIX})
  # pkg-config looks in the prefix only, never at the build machine's libraries.
  set(ENV{PKG_CONFIG_LIBDIR} ${ZVUKOVID_WIN_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the programs run without any DLL beside them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# The C and C++ runtimes and winpthread linked in as well.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(ZVUKOVID_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZVUKOVID_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZVUKOVID_WINE})
endif()
