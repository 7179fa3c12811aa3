# cpack -G DEB: a Debian package of the installed layout under /usr. Its
# library dependencies are worked out by dpkg-shlibdeps from the programs
# themselves, never listed by hand; the programs are stripped, and the
# man pages and the changelog compressed in the package as Debian wants.
set(QUORVIK_MAINTAINER "Quorvik developers <quorvik-devel@example.org>" CACHE STRING
  "Maintainer field of the Debian package")

install(FILES docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORVIK_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "level editor for the NES image megaman3.nes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A graphical editor for the levels of one NES game image: tiles, blocks,
structures, screen layouts, map order, palettes, screen commands and
sprites, in one 640x480 screen. quorvik-tool, its command-line companion,
checks images, draws whole levels, lists every changed byte, and makes and
applies BPS and IPS patches.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package-tidy.cmake)
include(CPack)
