# bench_demux: libavformat demuxing and whole-file reads through the filter against the
# same work without it. Needs the tool's core library (libavformat, the pull pin and
# the readers) and the loadable module.
if(SP_TOOLS AND TARGET streampull)
  add_executable(bench_demux ${CMAKE_CURRENT_LIST_DIR}/demux_bench.cpp)
  # sp_tool_core is defined by tools/, which is added after this folder.
  target_link_libraries(bench_demux PRIVATE sp_tool_core sp_bench_report)
  target_compile_definitions(bench_demux PRIVATE
    SP_BENCH_MODULE="$<TARGET_FILE:streampull>"
    SP_BENCH_MEDIA_DIR="${CMAKE_BINARY_DIR}/media"
    SP_BENCH_MEDIA_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/make-media.sh")
  add_dependencies(bench_demux streampull)
endif()
