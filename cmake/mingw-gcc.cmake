# Cross-compilation to Windows with the mingw-w64 g++ toolchain and its own SDK.
# Included by mingw-i686.cmake, mingw-x86_64.cmake, mingw-posix-i686.cmake and
# mingw-posix-x86_64.cmake, which set CMAKE_SYSTEM_PROCESSOR, SP_MINGW_TRIPLE and
# SP_MINGW_FLAVOUR (the compilers' suffix: empty, or -posix for the flavour whose C++
# library provides std::thread through winpthreads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${SP_MINGW_TRIPLE}-gcc${SP_MINGW_FLAVOUR})
set(CMAKE_CXX_COMPILER ${SP_MINGW_TRIPLE}-g++${SP_MINGW_FLAVOUR})
set(CMAKE_RC_COMPILER ${SP_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
