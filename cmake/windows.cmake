# The Windows build (cmake/mingw-w64-x86_64.cmake, scripts/windows.sh): the
# libraries are the static ones in QUORVIK_WINDOWS_PREFIX, found through
# their pkg-config files and CMake packages as on Linux; the programs import
# nothing but Windows' own DLLs.
if(NOT QUORVIK_WINDOWS_PREFIX)
  message(FATAL_ERROR "the Windows build needs -DQUORVIK_WINDOWS_PREFIX=build-win/prefix (scripts/windows.sh)")
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${QUORVIK_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)
# C99 printf everywhere (%zu, %lld), as the gnu_printf format checks assume.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
add_link_options(-static)
# Debian's zlib for mingw-w64 has an import library beside its static one.
set(ZLIB_USE_STATIC_LIBS ON)
