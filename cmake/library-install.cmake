# The library for other programs (mod managers, editors): headers, the static
# library and a CMake package, so that find_package(qdv) and
# target_link_libraries(app qdv::qdv) work.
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
