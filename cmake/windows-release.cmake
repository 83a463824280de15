# The Windows release: one ZIP (cpack -G ZIP in the windows build) holding the
# stripped programs, a README for Windows, the licence and the manual pages
# as text, every text file with CR LF line ends, as Notepad and cmd's type
# show them.
install(TARGETS qdvextract qdv-program RUNTIME DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/doc/README-windows.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt COPYONLY)
file(READ ${CMAKE_BINARY_DIR}/LICENSE.txt licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt "${licence}")
install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

# The manual pages formatted on the build host, where a formatter is at hand:
# qdvextract-1.txt, qdv-1.txt and qdv-5.txt.
find_program(QDV_MANDOC mandoc)
if(QDV_MANDOC)
  set(texts "")
  foreach(page qdvextract.1 qdv.1 qdv.5)
    string(REPLACE "." "-" stem ${page})
    set(text ${CMAKE_BINARY_DIR}/${stem}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND sh -c [["$0" -T ascii "$1" | col -bx | sed 's/$/\r/' > "$2"]] ${QDV_MANDOC} ${CMAKE_BINARY_DIR}/${page} ${text}
      DEPENDS ${CMAKE_BINARY_DIR}/${page}
      VERBATIM
      COMMENT "Formatting ${page} as text")
    list(APPEND texts ${text})
  endforeach()
  add_custom_target(manual-text ALL DEPENDS ${texts})
  install(FILES ${texts} DESTINATION .)
else()
  message(STATUS "mandoc not found: the Windows release will lack the manual pages as text")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qdvextract)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
