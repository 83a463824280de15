# A Debian package of the binary and the manual page: cpack -G DEB in a
# release build.
set(CPACK_PACKAGE_NAME qdvextract)
set(CPACK_PACKAGE_VENDOR "the qdvextract developers")
set(CPACK_PACKAGE_CONTACT "qdvextract developers <qdvextract@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and extract the members of .qdv game data archives")
set(CPACK_PACKAGE_DESCRIPTION
  "qdvextract lists the members of a game's .qdv data archives or extracts them,\n"
  "all of them or those whose stored names begin or end with a given text, into\n"
  "the current directory. Directory levels of a stored name are flattened into\n"
  "the file name, so nothing is ever written outside the current directory, and\n"
  "hostile archives are read safely.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# What Debian asks of every package but an install does not need: the
# copyright file, a changelog, and the manual page compressed.
set(QDV_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/changelog.in ${QDV_PACKAGE_DOCS}/changelog @ONLY)
configure_file(packaging/copyright ${QDV_PACKAGE_DOCS}/copyright COPYONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-docs.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackPackageDocs.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/CPackPackageDocs.cmake
  "set(QDV_PACKAGE_DOCS \"${QDV_PACKAGE_DOCS}\")\nset(QDV_STRIP \"${CMAKE_STRIP}\")\n")

include(CPack)
