# 64-bit Windows with clang and lld (CodeView debug information in PDB files).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SP_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)
