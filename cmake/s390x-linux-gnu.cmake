# s390x Linux, a big-endian host, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QDV_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-s390x-static)
