# 32-bit x86 Linux, as Debian's i386: runs on an x86-64 host as it is.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QDV_CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
