# Run by CPack on its staging tree before the Debian package is made: man
# pages and the changelog are compressed (gzip -9n: no name or time stored,
# so the same sources give the same bytes).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE copyrights "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/copyright")
foreach(copyright IN LISTS copyrights)
  get_filename_component(doc "${copyright}" DIRECTORY)
  file(WRITE "${doc}/changelog"
"quorvik (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Built with CPack from the project's sources; the project's history is
    its git log.

 -- ${CPACK_PACKAGE_CONTACT}  Sun, 13 Dec 2026 00:00:00 +0000
")
  execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
