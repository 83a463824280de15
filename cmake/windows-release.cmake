# The Windows release: one ZIP (cpack -G ZIP in the windows build) holding the
# stripped programs, the README, the licence and the manual pages as text.
install(TARGETS qdvextract qdv-program RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

# The manual page formatted on the build host, where a formatter is at hand.
find_program(QDV_MANDOC mandoc)
if(QDV_MANDOC)
  set(manual_text ${CMAKE_BINARY_DIR}/qdvextract.txt)
  add_custom_command(OUTPUT ${manual_text}
    COMMAND sh -c [["$0" -T ascii "$1" | col -bx > "$2"]]
            ${QDV_MANDOC} ${CMAKE_BINARY_DIR}/qdvextract.1 ${manual_text}
    DEPENDS ${CMAKE_BINARY_DIR}/qdvextract.1
    VERBATIM
    COMMENT "Formatting the manual page as text")
  add_custom_target(manual-text ALL DEPENDS ${manual_text})
  install(FILES ${manual_text} DESTINATION .)
else()
  message(STATUS "mandoc not found: the Windows release will lack the manual as text")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qdvextract)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
