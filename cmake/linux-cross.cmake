# What every Linux cross build shares: Debian's cross compiler for
# QDV_CROSS_TRIPLE, its own root for libraries and headers, and static
# linking, so that the tests run on this host as they are (or under the
# emulator the including file names).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${QDV_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QDV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
