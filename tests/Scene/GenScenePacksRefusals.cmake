# The pack builder refuses a pack in which a bump-mapped object scales unevenly (our bump
# effects turn normals by the world matrix itself): the tool fails naming the object and writes
# no pack. Run with -DGEN_SCENE_PACKS=tool -DWORK=folder.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(_output "${WORK}/Stretched.sss")
execute_process(COMMAND "${GEN_SCENE_PACKS}" stretched-bump "${_output}"
                RESULT_VARIABLE _result ERROR_VARIABLE _error OUTPUT_VARIABLE _out)
if(_result EQUAL 0)
  message(SEND_ERROR "the builder wrote a pack with a stretched bump-mapped object: ${_out}")
elseif(NOT _error MATCHES "the bump-mapped object Stretched scales unevenly at time 0")
  message(SEND_ERROR "expected the stretched object to be named, got: ${_error}")
endif()
if(EXISTS "${_output}")
  message(SEND_ERROR "a pack was left behind")
endif()
