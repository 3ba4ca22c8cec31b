# One static library per module subsystem, so that a subsystem can be tested without the
# layers above it. The dependency chain follows the layers: foundation, then reading /
# registration records and mapper calls / framework / buffers, then the asynchronous
# reader, the pull filter and the module server.
#
# What a layer may include is what it links. Sources include a layer's headers as
# "foundation/x.h", relative to src/; adding src/ itself as an include folder would let
# every target reach every layer's headers whatever it links. Instead each subsystem gets
# an include root of its own in the build tree, <build>/layers/<dir>/, that holds one
# entry, <dir>, a symbolic link to src/<dir>. The library adds that root PUBLIC: its own
# sources and every target that links it (directly or through a layer above) resolve
# "<dir>/x.h", and no other target does. An include of a layer that is not linked fails
# to compile, so each cross-layer include appears as a target_link_libraries line below.
# The public header folder (include/) is PUBLIC as well; common/ (dependency-free lock
# annotations) is on every target's path from the top-level CMakeLists.txt.
#
# Where the link cannot be made (a Windows host without the right to create symbolic
# links), the root falls back to src/ with a warning: the build still works, it just no
# longer catches a missing dependency.
function(sp_layer_root dir out)
  set(root ${CMAKE_BINARY_DIR}/layers/${dir})
  set(target ${CMAKE_SOURCE_DIR}/src/${dir})
  file(MAKE_DIRECTORY ${root})
  set(current "")
  if(IS_SYMLINK ${root}/${dir})
    file(READ_SYMLINK ${root}/${dir} current)
  endif()
  # (Re)made when missing or pointing elsewhere (a build folder kept across a moved tree).
  if(NOT current STREQUAL target)
    file(REMOVE ${root}/${dir})
    file(CREATE_LINK ${target} ${root}/${dir} RESULT linked SYMBOLIC)
    if(NOT linked EQUAL 0)
      message(WARNING "cannot link ${root}/${dir} (${linked}); src/ is the include root")
      set(root ${CMAKE_SOURCE_DIR}/src)
    endif()
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# sp_subsystem(<target> <dir> SOURCES <file>... [DEPENDS <target>...])
# <dir> is the folder under src/; SOURCES are its .cpp files (one a line, alphabetical);
# DEPENDS are the layers whose headers the folder's files include.
function(sp_subsystem name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;DEPENDS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "${name} lists no sources")
  endif()
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/${dir}/)
  add_library(${name} STATIC ${arg_SOURCES})
  sp_layer_root(${dir} root)
  target_include_directories(${name} PUBLIC ${root} ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS} sp_platform)
endfunction()

sp_subsystem(sp_foundation foundation
  SOURCES
    com_object_base.cpp
    counted_object.cpp
    event_handle.cpp
    media_type_value.cpp
    ptr_list.cpp
    wide_string.cpp
)
sp_subsystem(sp_reading reading
  SOURCES
    async_io_engine.cpp
    com_stream_source.cpp
    read_request.cpp
    request_queue.cpp
  DEPENDS
    sp_foundation
)
sp_subsystem(sp_registration registration
  SOURCES
    mapper_registration.cpp
  DEPENDS
    sp_foundation
)
sp_subsystem(sp_framework framework
  SOURCES
    filter_base.cpp
    media_type_enumerator.cpp
    pin_base.cpp
    pin_enumerator.cpp
  DEPENDS
    sp_foundation
    sp_registration
)
sp_subsystem(sp_buffers buffers
  SOURCES
    allocator_base.cpp
    media_sample.cpp
    memory_allocator.cpp
  DEPENDS
    sp_foundation
)
sp_subsystem(sp_asyncreader asyncreader
  SOURCES
    async_output_pin.cpp
    async_reader_filter.cpp
  DEPENDS
    sp_buffers
    sp_foundation
    sp_framework
    sp_reading
)
sp_subsystem(sp_pullfilter pullfilter
  SOURCES
    stream_pull_filter.cpp
    stream_pull_ids.cpp
  DEPENDS
    sp_asyncreader
    sp_foundation
    sp_reading
    sp_registration
)
sp_subsystem(sp_module module
  SOURCES
    class_factory.cpp
    class_table.cpp
    module_entry.cpp
    self_registration.cpp
  DEPENDS
    sp_foundation
    sp_pullfilter
    sp_registration
)

# The loadable module (shared library / DLL) is defined by src/module/CMakeLists.txt.
add_subdirectory(src/module)
