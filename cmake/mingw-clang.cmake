# Cross-compilation to Windows with clang and lld in MinGW mode, over the mingw-w64
# toolchain's SDK, C run-time and C++ library (those of its g++). clang writes CodeView
# debug information and lld a PDB beside each DLL and program.
# Included by mingw-clang-i686.cmake and mingw-clang-x86_64.cmake, which set SP_MINGW_TRIPLE.
#
# Hardening: every binary is built with Control Flow Guard (-mguard=cf: checked indirect
# calls, and lld's table of valid call targets with the guard flags in the load
# configuration), besides what lld sets by default (ASLR with relocations, high-entropy
# addresses at 64 bits, NX). That needs clang and lld 19 (Debian: clang-19, lld-19): older
# ones do not write the guard tables in MinGW mode. The mingw-w64 run-time of Debian 12
# has no load configuration of its own, so every DLL and program links the project's
# (cmake/windows/guard_cf_load_config.c, added by the top-level CMakeLists.txt when
# SP_GUARD_CF is on).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(SP_GUARD_CF ON)
set(CMAKE_C_COMPILER_TARGET ${SP_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${SP_MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${SP_MINGW_TRIPLE}-windres)
set(CMAKE_SYSROOT /usr/${SP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${SP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The g++ of the same target knows where its libraries and C++ headers are (Debian names
# the folder after the thread model, e.g. 12-win32, which clang does not look for).
execute_process(COMMAND ${SP_MINGW_TRIPLE}-g++ -print-libgcc-file-name
  OUTPUT_VARIABLE sp_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(sp_gcc_dir "${sp_libgcc}" DIRECTORY)
set(CMAKE_C_FLAGS_INIT "-mguard=cf")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -mguard=cf")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${sp_gcc_dir}/include/c++
  ${sp_gcc_dir}/include/c++/${SP_MINGW_TRIPLE} ${sp_gcc_dir}/include/c++/backward)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
    "-fuse-ld=lld -mguard=cf -L${sp_gcc_dir} -Wno-unused-command-line-argument")
endforeach()
