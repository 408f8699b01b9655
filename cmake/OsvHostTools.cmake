# Host tools: the data generators in tools/ are programs for the build machine. They are
# built with its own compiler as a separate CMake project and run by the Windows build to
# produce data that the programs embed.
include(ExternalProject)

set(OSV_HOST_BIN "${CMAKE_BINARY_DIR}/host-tools/bin")

# Every tool tools/CMakeLists.txt builds; listed here so the build knows the files exist.
set(OSV_HOST_TOOL_NAMES gen_sample_data gen_fonts gen_background gen_scene_packs gen_sounds gen_icon gen_stars
    gen_logo)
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

# osv_synth_ogg(OUTPUT file.ogg SHAPE shape FRAMES n RATE hz CHANNELS 1|2 FREQUENCY hz)
# Synthesises a sound with gen_sounds (see its shapes) and encodes it to Ogg Vorbis with the
# host's oggenc; the raw PCM lies beside the output.
find_program(OSV_OGGENC oggenc REQUIRED)
function(osv_synth_ogg)
  cmake_parse_arguments(S "" "OUTPUT;SHAPE;FRAMES;RATE;CHANNELS;FREQUENCY" "" ${ARGN})
  get_filename_component(_name "${S_OUTPUT}" NAME)
  set(_raw "${S_OUTPUT}.raw")
  osv_run_host_tool(TOOL gen_sounds OUTPUT "${_raw}"
    ARGS raw ${S_SHAPE} "${_raw}" ${S_FRAMES} ${S_RATE} ${S_CHANNELS} ${S_FREQUENCY})
  add_custom_command(
    OUTPUT "${S_OUTPUT}"
    COMMAND "${OSV_OGGENC}" --quiet --raw --raw-bits=16 --raw-chan=${S_CHANNELS} --raw-rate=${S_RATE}
            --raw-endianness 0 -q 4 -o "${S_OUTPUT}" "${_raw}"
    DEPENDS "${_raw}"
    COMMENT "Encoding ${_name}"
    VERBATIM)
endfunction()
