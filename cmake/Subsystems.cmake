# One static library per module subsystem, built from every .cpp in its folder, so
# that a subsystem can be tested without the layers above it. The dependency chain
# follows the layers: foundation, then reading / registration records and mapper calls /
# framework / buffers, then the asynchronous reader, the pull filter and the module server.
function(sp_subsystem name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${dir} has no sources")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARGN} sp_platform)
endfunction()

sp_subsystem(sp_foundation src/foundation)
sp_subsystem(sp_reading src/reading sp_foundation)
sp_subsystem(sp_registration src/registration sp_foundation)
sp_subsystem(sp_framework src/framework sp_registration sp_foundation)
sp_subsystem(sp_buffers src/buffers sp_foundation)
sp_subsystem(sp_asyncreader src/asyncreader sp_reading sp_framework sp_buffers)
sp_subsystem(sp_pullfilter src/pullfilter sp_asyncreader)
sp_subsystem(sp_module src/module sp_pullfilter sp_registration)

# The loadable module (shared library / DLL) is defined by src/module/CMakeLists.txt.
add_subdirectory(src/module)
