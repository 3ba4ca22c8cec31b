# What `cmake --install` puts where.
#   Linux:   lib/streampull.so (the module), lib/libstreampull_platform.so (the platform
#            stand-in it runs on), bin/streampull (the tool), include/stream_pull_load.h.
#   Windows: bin/streampull.dll and bin/streampull.exe, stripped, each with its debug
#            information beside it in <file>.debug; include/stream_pull_load.h;
#            lib/streampull.def; examples/ (the samples' sources); docs/windows.md; and
#            README.txt, the short guide for Windows.
include(GNUInstallDirs)

# Installs the file of `target` into `destination`. In the Windows build the installed
# copy is stripped, and its debug information goes beside it into <file>.debug, which a
# .gnu_debuglink section names so that debuggers find it.
function(sp_install_binary target destination)
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
  if(WIN32)
    install(CODE "
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${file}\" \"\${file}.debug\"
        COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all \"--add-gnu-debuglink=\${file}.debug\"
        \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
    ")
  endif()
endfunction()

install(FILES ${CMAKE_SOURCE_DIR}/include/stream_pull_load.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  sp_install_binary(streampull ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/src/module/streampull.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION examples)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/windows.md DESTINATION docs)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/README-windows.txt DESTINATION . RENAME README.txt)
else()
  # The module finds the platform library beside it.
  set_target_properties(streampull PROPERTIES INSTALL_RPATH "$ORIGIN")
  sp_install_binary(streampull ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
