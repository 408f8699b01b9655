# Host tools: the data generators in tools/ are programs for the build machine. They are
# built with its own compiler as a separate CMake project and run by the Windows build to
# produce data that the programs embed.
include(ExternalProject)

set(OSV_HOST_BIN "${CMAKE_BINARY_DIR}/host-tools/bin")

# Every tool tools/CMakeLists.txt builds; listed here so the build knows the files exist.
set(OSV_HOST_TOOL_NAMES gen_sample_data gen_fonts gen_background gen_scene_packs gen_sounds gen_preview gen_icon gen_logo)
set(_osv_host_tool_files "")
foreach(_tool IN LISTS OSV_HOST_TOOL_NAMES)
  list(APPEND _osv_host_tool_files "${OSV_HOST_BIN}/${_tool}")
endforeach()

ExternalProject_Add(host_tools
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools"
  BINARY_DIR "${CMAKE_BINARY_DIR}/host-tools"
  CMAKE_GENERATOR "${CMAKE_GENERATOR}"
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${OSV_HOST_BIN}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_osv_host_tool_files})

# osv_run_host_tool(TOOL name OUTPUT files... [ARGS args...] [DEPENDS files...])
# Runs a host tool at build time to produce OUTPUT.
function(osv_run_host_tool)
  cmake_parse_arguments(T "" "TOOL" "OUTPUT;ARGS;DEPENDS" ${ARGN})
  if(NOT T_TOOL IN_LIST OSV_HOST_TOOL_NAMES)
    message(FATAL_ERROR "osv_run_host_tool: ${T_TOOL} is not in OSV_HOST_TOOL_NAMES")
  endif()
  add_custom_command(
    OUTPUT ${T_OUTPUT}
    COMMAND "${OSV_HOST_BIN}/${T_TOOL}" ${T_ARGS}
    DEPENDS host_tools "${OSV_HOST_BIN}/${T_TOOL}" ${T_DEPENDS}
    COMMENT "Generating ${T_OUTPUT} with ${T_TOOL}"
    VERBATIM)
endfunction()
