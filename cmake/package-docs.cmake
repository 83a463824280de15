# Runs in CPack after the install into the package's staging tree: adds the
# files Debian asks of a package, compresses the manual page, and strips the
# program of the sections Debian's own tools remove.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docs "${root}/share/doc/qdvextract")
file(MAKE_DIRECTORY "${docs}")
file(COPY_FILE "${QDV_PACKAGE_DOCS}/copyright" "${docs}/copyright")
file(COPY_FILE "${QDV_PACKAGE_DOCS}/changelog" "${docs}/changelog")
execute_process(COMMAND gzip -9nf "${docs}/changelog" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9nf "${root}/share/man/man1/qdvextract.1" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${QDV_STRIP}" --strip-unneeded --remove-section=.comment
                        --remove-section=.note "${root}/bin/qdvextract" COMMAND_ERROR_IS_FATAL ANY)
