# Cross-compilation to Windows with clang and lld in MinGW mode, over the mingw-w64
# toolchain's SDK, C run-time and C++ library (those of its g++). clang writes CodeView
# debug information and lld a PDB beside each DLL and program.
# Included by mingw-clang-i686.cmake and mingw-clang-x86_64.cmake, which set SP_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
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
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${sp_gcc_dir}/include/c++
  ${sp_gcc_dir}/include/c++/${SP_MINGW_TRIPLE} ${sp_gcc_dir}/include/c++/backward)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${sp_gcc_dir} -Wno-unused-command-line-argument")
endforeach()
