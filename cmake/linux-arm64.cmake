# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu). The
# target's libraries (zlib, and GoogleTest for the C++ tests) are Debian's arm64 packages
# installed beside the machine's own (dpkg --add-architecture arm64; apt-get install
# zlib1g-dev:arm64), so they are found under /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Programs come from the machine; headers and libraries only from the target's folders.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
# What the configure names when the target's zlib is missing.
set(TAGSMITH_ZLIB_PACKAGE "dpkg --add-architecture arm64; apt-get update; apt-get install zlib1g-dev:arm64")
# Test programs run under user-mode emulation when it is installed (qemu-user-static).
find_program(TAGSMITH_QEMU_AARCH64 qemu-aarch64-static)
if(TAGSMITH_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAGSMITH_QEMU_AARCH64})
endif()
