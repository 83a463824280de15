# Runs in CPack after the install into each package's staging tree: adds the
# files Debian asks of a package, compresses the manual pages, and strips the
# programs and the library of the sections Debian's own tools remove.
cmake_policy(VERSION 3.25)
# The install rules chose their directories (the multiarch library
# directory, zsh's vendor one) for the prefix configured: the packages are
# right only for a build configured for theirs.
if(NOT QDV_CONFIGURED_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "the packages install in ${CPACK_PACKAGING_INSTALL_PREFIX}: configure with "
                      "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
foreach(component programs development)
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT EXISTS "${root}")
    continue()
  endif()
  if(component STREQUAL "programs")
    set(package qdvextract)
  else()
    set(package libqdv-dev)
  endif()
  set(docs "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${docs}")
  file(COPY_FILE "${QDV_PACKAGE_DOCS}/copyright" "${docs}/copyright")
  file(COPY_FILE "${QDV_PACKAGE_DOCS}/changelog" "${docs}/changelog")
  execute_process(COMMAND gzip -9nf "${docs}/changelog" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE pages "${root}/share/man/*.[15]")
  foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(GLOB programs "${root}/bin/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${QDV_STRIP}" --strip-unneeded --remove-section=.comment
                            --remove-section=.note "${program}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(GLOB libraries "${root}/lib/*/*.a" "${root}/lib/*.a")
  foreach(library IN LISTS libraries)
    execute_process(COMMAND "${QDV_STRIP}" --strip-debug --remove-section=.comment
                            --remove-section=.note "${library}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()
