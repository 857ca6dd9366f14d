# The licence, the documents a Debian package must carry, and the package `cpack -G DEB`
# makes from whatever the install rules install. The documents go where Debian looks for them,
# under the package's own (lower-case) name.
set(RAVELIN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/ravelin)
install(FILES ${PROJECT_SOURCE_DIR}/COPYING ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${RAVELIN_DOCDIR})
# Debian wants the changelog compressed to the maximum and without a time stamp, so that the
# same sources give the same package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
find_program(RAVELIN_GZIP gzip REQUIRED)
execute_process(COMMAND ${RAVELIN_GZIP} -9nc INPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${RAVELIN_DOCDIR})
# The guides that the man pages point to, with the screenshots they and the README show.
file(GLOB RAVELIN_GUIDES ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${RAVELIN_GUIDES} DESTINATION ${RAVELIN_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravelin)
set(CPACK_PACKAGE_VENDOR "The Ravelin developers")
set(CPACK_PACKAGE_CONTACT "The Ravelin developers <ravelin@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://ravelin.example.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "cut a file into numbered fragments and join them back
Ravelin cuts one file into numbered fragment files and joins them back, byte
for byte: into one folder, with a chosen fragment size, or spread across
removable disks swapped in one drive. On request a split writes a checksum
file beside the fragments and a merge verifies every fragment against it.
It has a Qt window and a terminal front end.")
# The libraries the programs link come from dpkg-shlibdeps; Qt loads its platform plugins at
# run time, so no library dependency names them: xcb's come with qt6-qpa-plugins, Wayland's
# with qt6-wayland, without which the window aborts on a Wayland desktop. Nor do Qt's own
# translations, which give its buttons and file dialogs the user's language beside the
# program's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(RAVELIN_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, qt6-translations-l10n")
endif()
# ravelin-cli's completion is read by bash-completion, which a minimal system may lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
include(CPack)
