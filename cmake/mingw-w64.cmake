# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread and
# std::mutex): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NAPPITY_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NAPPITY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NAPPITY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NAPPITY_MINGW_TRIPLE}-windres)

# Headers and libraries come from the target's own tree only; programs (the build's host
# tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NAPPITY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no libstdc++, libgcc or winpthread DLL to ship or to find.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
