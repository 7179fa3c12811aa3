# Allegro 4.4's own build for 64-bit Windows: the project's toolchain, plus
# the MinGW folder Allegro's CMake searches and would install to (its shipped
# toolchain file knows only the old i586 cross compilers).
include(${CMAKE_CURRENT_LIST_DIR}/../mingw-w64-x86_64.cmake)
set(ENV{MINGDIR} /usr/${MINGW_HOST})
