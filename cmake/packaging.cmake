# Two Debian packages from one release build configured for /usr (cpack -G
# DEB), without debhelper: qdvextract (the programs, their manual pages and
# completion) and libqdv-dev (the library, its headers, its CMake package and
# qdv.pc), as debian/ makes them with dpkg-buildpackage.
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

# The descriptions are debian/control's, which dpkg-buildpackage builds the
# same two packages from, as plain text: CPack gives each line of it back its
# leading space and each empty line its full stop.
file(READ ${PROJECT_SOURCE_DIR}/debian/control QDV_DEBIAN_CONTROL)
function(qdv_debian_description package variable)
  string(FIND "${QDV_DEBIAN_CONTROL}" "\nPackage: ${package}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "debian/control has no package ${package}")
  endif()
  string(SUBSTRING "${QDV_DEBIAN_CONTROL}" ${at} -1 stanza)
  string(REGEX MATCH "\nDescription: [^\n]*(\n [^\n]*)*" description "${stanza}")
  string(REGEX REPLACE "^\nDescription: " "" description "${description}")
  string(REPLACE "\n .\n" "\n\n" description "${description}")
  string(REPLACE "\n " "\n" description "${description}")
  set(${variable} "${description}" PARENT_SCOPE)
endfunction()

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME qdvextract)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS fuse3)
qdv_debian_description(qdvextract CPACK_COMPONENT_PROGRAMS_DESCRIPTION)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqdv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
qdv_debian_description(libqdv-dev CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION)

# What Debian asks of every package but an install does not need: the
# copyright file, a changelog, and the manual pages compressed.
set(QDV_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/packaging)
configure_file(debian/changelog ${QDV_PACKAGE_DOCS}/changelog COPYONLY)
configure_file(debian/copyright ${QDV_PACKAGE_DOCS}/copyright COPYONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-docs.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackPackageDocs.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/CPackPackageDocs.cmake
  "set(QDV_PACKAGE_DOCS \"${QDV_PACKAGE_DOCS}\")\nset(QDV_STRIP \"${CMAKE_STRIP}\")\n"
  "set(QDV_CONFIGURED_PREFIX \"${CMAKE_INSTALL_PREFIX}\")\n")

include(CPack)
