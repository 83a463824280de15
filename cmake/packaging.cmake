# Two Debian packages from one release build (cpack -G DEB): qdvextract (the
# programs and their manual pages) and libqdv-dev (the library, its headers
# and its CMake package).
set(CPACK_PACKAGE_NAME qdvextract)
set(CPACK_PACKAGE_VENDOR "the qdvextract developers")
set(CPACK_PACKAGE_CONTACT "qdvextract developers <qdvextract@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME qdvextract)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "list, check and extract the members of .qdv game data archives\n"
  "qdvextract lists the members of a game's .qdv data archives or extracts them,\n"
  "all of them or those whose stored names begin or end with a given text, into\n"
  "the current directory. Directory levels of a stored name are flattened into\n"
  "the file name, so nothing is ever written outside the current directory, and\n"
  "hostile archives are read safely. Its companion qdv lists members with their\n"
  "sizes, writes one to standard output, checks an archive before it ships and\n"
  "mounts one read-only as a FUSE file system.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqdv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "library for reading .qdv game data archives (development files)\n"
  "The qdv library reads the entry table of a game's .qdv data archives block\n"
  "by block, copies members to an open file or into a file it makes safely,\n"
  "and knows the output-name rules of the qdvextract tools. It checks every\n"
  "size and offset of a hostile archive before use. This package holds the\n"
  "static library, its C++ headers and a CMake package for find_package(qdv).")
foreach(var CPACK_COMPONENT_PROGRAMS_DESCRIPTION CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION)
  string(REPLACE ";" "" ${var} "${${var}}")
endforeach()

# What Debian asks of every package but an install does not need: the
# copyright file, a changelog, and the manual pages compressed.
set(QDV_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/changelog.in ${QDV_PACKAGE_DOCS}/changelog @ONLY)
configure_file(packaging/copyright ${QDV_PACKAGE_DOCS}/copyright COPYONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-docs.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackPackageDocs.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/CPackPackageDocs.cmake
  "set(QDV_PACKAGE_DOCS \"${QDV_PACKAGE_DOCS}\")\nset(QDV_STRIP \"${CMAKE_STRIP}\")\n")

include(CPack)
