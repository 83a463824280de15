# The library for other programs (mod managers, editors): headers, the static
# library, a CMake package, so that find_package(qdv) and
# target_link_libraries(app qdv::qdv) work, and a pkg-config file for the
# builds that are not CMake's.
include(CMakePackageConfigHelpers)
set(QDV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qdv)
install(TARGETS qdv EXPORT qdvTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qdv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(EXPORT qdvTargets NAMESPACE qdv:: DESTINATION ${QDV_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qdvConfig.cmake.in
  ${CMAKE_BINARY_DIR}/qdvConfig.cmake INSTALL_DESTINATION ${QDV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/qdvConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/qdvConfig.cmake ${CMAKE_BINARY_DIR}/qdvConfigVersion.cmake
        DESTINATION ${QDV_CMAKE_DIR} COMPONENT development)

# qdv.pc is written at install time, so that its paths are those of the
# prefix installed to (cmake --install --prefix, CPack's /usr), not the one
# configured.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(QDV_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(QDV_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
install(CODE "
  set(QDV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(QDV_PC_LIBDIR [[${QDV_PC_LIBDIR}]])
  set(QDV_PC_INCLUDEDIR [[${QDV_PC_INCLUDEDIR}]])
  set(PROJECT_VERSION ${PROJECT_VERSION})
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/qdv.pc.in]] [[${CMAKE_BINARY_DIR}/qdv.pc]] @ONLY)"
  COMPONENT development)
install(FILES ${CMAKE_BINARY_DIR}/qdv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
