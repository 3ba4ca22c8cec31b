# 32-bit Windows with clang and lld (CodeView debug information in PDB files).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SP_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)
