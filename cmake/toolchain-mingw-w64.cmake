# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model), tests run under wine.
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
# FFTW and GoogleTest come from the prefix that scripts/setup.d/windows.sh cross-builds from
# Debian's sources; VKX_WINDOWS_PREFIX names it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VKX_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VKX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VKX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VKX_MINGW_TRIPLE}-windres)

get_filename_component(_vkx_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VKX_WINDOWS_PREFIX "${_vkx_source_root}/build/windows-deps/prefix"
    CACHE PATH "Prefix holding FFTW, GoogleTest and nlohmann json for the Windows target")
# The compiler checks read this file again in projects of their own; they get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VKX_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "/usr/${VKX_MINGW_TRIPLE}" "${VKX_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see the target's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${VKX_WINDOWS_PREFIX}/lib/pkgconfig:${VKX_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Every program and module carries the GCC runtime, libstdc++ and winpthreads inside it, so that
# hosts (and wine) need no mingw DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests run under wine64 with a prefix of their own in the build tree and wine's own messages off;
# mscoree and mshtml are disabled so that wine never offers to install Mono or Gecko. A
# CMAKE_CROSSCOMPILING_EMULATOR given on the command line (a wrapper that logs, say) wins.
find_program(VKX_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(VKX_WINE64 AND CMAKE_BINARY_DIR AND NOT DEFINED CACHE{CMAKE_CROSSCOMPILING_EMULATOR})
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix" "WINEARCH=win64" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml="
      "${VKX_WINE64}")
endif()
