# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (g++-mingw-w64-x86-64, the
# -posix thread model for std::thread) and its zlib (libz-mingw-w64-dev). The addon links
# against an import library of node.exe's Node-API symbols, made from node-api-headers' def file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(TAGSMITH_ZLIB_PACKAGE "apt-get install libz-mingw-w64-dev")
# Sizes and offsets of files go through the Windows calls (src/engine/platform/windows.cpp), not
# the C runtime's 32-bit st_size and off_t.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
# zlib linked in (libz.a), so that the addon needs no zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)
