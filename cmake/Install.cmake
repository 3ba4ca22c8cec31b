# What `cmake --install` puts where.
#   Linux:   lib/streampull.so (the module), lib/libstreampull_platform.so (the platform
#            stand-in it runs on), bin/streampull (the tool), include/stream_pull_load.h.
#   Windows, component `runtime` (the release ZIP): bin/streampull.dll and
#            bin/streampull.exe; include/stream_pull_load.h; lib/streampull.def;
#            examples/ (the samples' sources); docs/windows.md; README.txt, the short guide
#            for Windows; LICENSE.
#   Windows, component `symbols` (the symbols ZIP): each binary's debug information,
#            bin/<file>.pdb (clang and lld: CodeView, named by the binary's debug
#            directory) or bin/<file>.debug (g++: DWARF, named by the stripped binary's
#            .gnu_debuglink); LICENSE.
include(GNUInstallDirs)

# Installs the file of `target` into `destination`, and in the Windows build its debug
# information (see above) into the same folder of the symbols component. Called in the
# folder that defines the target.
function(sp_install_binary target destination)
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT runtime
    LIBRARY DESTINATION ${destination} COMPONENT runtime)
  if(NOT WIN32)
    return()
  endif()
  if(SP_PDB)
    # The debug directory names the PDB by its file name only (not the build machine's
    # path): debuggers look for it beside the binary and in their symbol paths.
    # The DWARF that the mingw-w64 run-time libraries bring along is removed from the
    # binary (the debug directory stays).
    target_link_options(${target} PRIVATE "-Wl,--pdb=$<TARGET_FILE:${target}>.pdb"
      "-Wl,--Xlink=-pdbaltpath:%_PDB%")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${target}> VERBATIM)
    install(FILES "$<TARGET_FILE:${target}>.pdb" DESTINATION ${destination} COMPONENT symbols)
  elseif(MINGW)
    # The debug information is split off when the binary is built; the installed copy is
    # stripped and names that file, with its checksum, in a .gnu_debuglink section.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
      VERBATIM)
    install(FILES "$<TARGET_FILE:${target}>.debug" DESTINATION ${destination} COMPONENT symbols)
    install(CODE "
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all
        \"--add-gnu-debuglink=$<TARGET_FILE:${target}>.debug\" \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
    " COMPONENT runtime)
  endif()
endfunction()

install(FILES ${CMAKE_SOURCE_DIR}/include/stream_pull_load.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT runtime)

# The module and the tool are installed by their own folders (sp_install_binary).
if(WIN32)
  install(FILES $<TARGET_PROPERTY:streampull,SP_EXPORTS_DEF> DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RENAME streampull.def COMPONENT runtime)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION examples COMPONENT runtime)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/windows.md DESTINATION docs COMPONENT runtime)
  # README.txt with Windows line endings, for Notepad before Windows 10 1809.
  configure_file(${CMAKE_SOURCE_DIR}/docs/README-windows.txt ${CMAKE_BINARY_DIR}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION . COMPONENT runtime)
  foreach(component runtime symbols)
    install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT ${component})
  endforeach()
else()
  install(TARGETS platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
endif()
