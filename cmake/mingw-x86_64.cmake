# Cross-compilation to 64-bit Windows with the mingw-w64 toolchain and its own SDK.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SP_MINGW_TRIPLE x86_64-w64-mingw32)
set(SP_MINGW_FLAVOUR "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
