# Cross-compilation of the Windows test kit (64-bit) with the mingw-w64 toolchain and its
# own SDK. The -posix flavour of the compilers provides std::thread (through winpthreads),
# which the test programs need; they link it and the C++ run-time statically. The module
# itself still links its run-times in and imports only system libraries.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SP_MINGW_TRIPLE x86_64-w64-mingw32)
set(SP_MINGW_FLAVOUR -posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
