# Installation beyond the executable, and the Debian package.
#
# `cmake --install` adds the manual page (share/man/man1) and the door-setup
# guide with its example files (share/doc/quell); `cpack` in the build
# directory makes quell_<version>_<arch>.deb for /usr.
include(GNUInstallDirs)

# Debian installs manual pages compressed; man reads either form.
find_program(QUELL_GZIP gzip)
if(QUELL_GZIP)
  set(QUELL_MAN_PAGE ${PROJECT_BINARY_DIR}/man/quell.1.gz)
  add_custom_command(
    OUTPUT ${QUELL_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/quell.1 ${PROJECT_BINARY_DIR}/man/quell.1
    COMMAND ${QUELL_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/man/quell.1
    DEPENDS ${PROJECT_SOURCE_DIR}/man/quell.1
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(quell_man_page ALL DEPENDS ${QUELL_MAN_PAGE})
else()
  set(QUELL_MAN_PAGE ${PROJECT_SOURCE_DIR}/man/quell.1)
endif()
install(FILES ${QUELL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# QUELL.DOC, the plain-text manual the help screen names, is the manual page
# as text for DOS and Windows readers: ASCII, CR LF, at most 78 columns.
find_program(QUELL_GROFF groff)
set(QUELL_DOC ${PROJECT_BINARY_DIR}/QUELL.DOC)
if(QUELL_GROFF)
  add_custom_command(
    OUTPUT ${QUELL_DOC}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${QUELL_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/man/quell.1 -DOUT=${QUELL_DOC}
            -P ${PROJECT_SOURCE_DIR}/cmake/quell_doc.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/quell.1 ${PROJECT_SOURCE_DIR}/cmake/quell_doc.cmake
    COMMENT "Writing QUELL.DOC from the manual page"
    VERBATIM)
  add_custom_target(quell_doc ALL DEPENDS ${QUELL_DOC})
  install(FILES ${QUELL_DOC} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  message(STATUS "No groff (Debian: groff-base): no QUELL.DOC")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/docs/door-setup.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(NOT WIN32)
  # What Debian asks of every package: the licence as a machine-readable
  # copyright file, the changelog (compressed, without a time stamp), and
  # the reason for the static binary for lintian.
  install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  if(QUELL_GZIP)
    set(QUELL_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.gz)
    add_custom_command(
      OUTPUT ${QUELL_CHANGELOG}
      COMMAND ${QUELL_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/debian/changelog > ${QUELL_CHANGELOG}
      DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
      VERBATIM)
    add_custom_target(quell_changelog ALL DEPENDS ${QUELL_CHANGELOG})
    install(FILES ${QUELL_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/debian/quell.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quell)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS)
# The drop files the guide's sessions copy, beside the node's QUELL.CFG.
install(FILES ${PROJECT_SOURCE_DIR}/examples/node1/DOOR.SYS ${PROJECT_SOURCE_DIR}/examples/node1/USERINFO.DAT
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/node1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drop-file editor for BBS doors")
set(CPACK_PACKAGE_DESCRIPTION [[
quell edits the drop files DOOR.SYS and USERINFO.DAT that a bulletin-board
system writes for a door program: it turns RIP graphics into standard
graphics and puts the caller's alias in place of the real name. The old
values go into a backup record, QUELL.DAT, and the undo switches put them
back after the door.]])
set(QUELL_PACKAGE_MAINTAINER "quell developers <quell@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${QUELL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUELL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# DEB-DEFAULT names the file quell_<version>_<arch>.deb (no release is set).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# A static quell needs no shared libraries; a dynamic one gets its Depends
# from dpkg-shlibdeps.
if(NOT QUELL_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
