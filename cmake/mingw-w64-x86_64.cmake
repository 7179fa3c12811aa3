# Cross-building for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour). Libraries are looked for only in the Windows sysroot and in the
# prefix the Windows build's own libraries were installed to
# (QUORVIK_WINDOWS_PREFIX, by scripts/windows.sh: build-win/prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_HOST}-windres)
set(CMAKE_AR ${MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

set(QUORVIK_WINDOWS_PREFIX "" CACHE PATH "Where the Windows build's static libraries are installed")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVIK_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_HOST})
if(QUORVIK_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${QUORVIK_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the programs import nothing but Windows' own DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
