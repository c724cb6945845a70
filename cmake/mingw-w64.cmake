# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (GCC, posix threads).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_PREFIX_PATH=<Qt for Windows> -DQT_HOST_PATH=/usr
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELRIS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELRIS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELRIS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELRIS_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come only from the target's roots (add Qt for Windows and
# GoogleTest with -DCMAKE_FIND_ROOT_PATH); programs (moc, rcc, uic) come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VELRIS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
