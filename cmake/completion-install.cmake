# Shell completion where bash-completion and zsh look for it: one bash script
# for both programs (bash-completion loads it by the program's name), and
# zsh's vendor directory under /usr, its site directory elsewhere.
set(QDV_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(QDV_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(QDV_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/completion/qdv.bash DESTINATION ${QDV_BASH_COMPLETION_DIR}
        RENAME qdv COMPONENT programs)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/completion)
file(CREATE_LINK qdv ${CMAKE_BINARY_DIR}/completion/qdvextract SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/completion/qdvextract DESTINATION ${QDV_BASH_COMPLETION_DIR}
        COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_qdv DESTINATION ${QDV_ZSH_COMPLETION_DIR}
        COMPONENT programs)
