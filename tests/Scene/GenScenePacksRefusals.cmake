# The pack builder refuses a pack in which a bump-mapped object, or an object it hangs from,
# scales unevenly (our bump effects turn normals by the world matrix itself): the tool fails
# naming the object and writes no pack. Run with -DGEN_SCENE_PACKS=tool -DWORK=folder.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# The recipe, the pack it would write and the refusal expected on the tool's error output.
function(expect_refusal recipe pack expected)
  set(_output "${WORK}/${pack}")
  execute_process(COMMAND "${GEN_SCENE_PACKS}" ${recipe} "${_output}"
                  RESULT_VARIABLE _result ERROR_VARIABLE _error OUTPUT_VARIABLE _out)
  if(_result EQUAL 0)
    message(SEND_ERROR "${recipe}: the builder wrote a pack with a stretched bump-mapped object: ${_out}")
  elseif(NOT _error MATCHES "${expected}")
    message(SEND_ERROR "${recipe}: expected \"${expected}\", got: ${_error}")
  endif()
  if(EXISTS "${_output}")
    message(SEND_ERROR "${recipe}: a pack was left behind")
  endif()
endfunction()

# The object itself stretched.
expect_refusal(stretched-bump Stretched.sss "the bump-mapped object Stretched scales unevenly at time 0")
# The object evenly scaled under a parent stretched in a later frame.
expect_refusal(stretched-parent-bump StretchedParent.sss
               "the bump-mapped object Hanging hangs from Beam, which scales unevenly at time 1000")
