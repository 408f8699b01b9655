# The star converter refuses to write a catalogue from damaged or disagreeing inputs: each case
# copies the star data into a work folder, spoils one file and expects a failure that names the
# problem and no catalogue left behind.
# Run with -DGEN_STARS=tool -DSTARS_DIR=folder -DSTAR_NAMES=file -DWORK=folder.
set(_files stars_0_0v0_8.cat stars_1_0v0_8.cat stars_2_0v0_8.cat stars_hip_sp_0v0_4.cat cross-id.dat name.fab)

function(prepare_inputs folder)
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  foreach(_file IN LISTS _files)
    file(CREATE_LINK "${STARS_DIR}/${_file}" "${folder}/${_file}" SYMBOLIC)
  endforeach()
  file(CREATE_LINK "${STAR_NAMES}" "${folder}/star_names.fab" SYMBOLIC)
endfunction()

# expect_refusal(name message [sefstars]): runs the tool on the prepared folder.
function(expect_refusal name message)
  set(_output "${WORK}/${name}/stars.bin")
  execute_process(COMMAND "${GEN_STARS}" "${WORK}/${name}" "${WORK}/${name}/star_names.fab" "${_output}" ${ARGN}
                  RESULT_VARIABLE _result ERROR_VARIABLE _error OUTPUT_VARIABLE _out)
  if(_result EQUAL 0)
    message(SEND_ERROR "${name}: the converter wrote a catalogue: ${_out}")
  elseif(NOT _error MATCHES "${message}")
    message(SEND_ERROR "${name}: expected \"${message}\", got: ${_error}")
  endif()
  if(EXISTS "${_output}")
    message(SEND_ERROR "${name}: a catalogue was left behind")
  endif()
endfunction()

# A zone file of another kind (its magic changed).
prepare_inputs("${WORK}/magic")
file(REMOVE "${WORK}/magic/stars_1_0v0_8.cat")
execute_process(COMMAND sh -c "head -c 4 /dev/zero > '${WORK}/magic/stars_1_0v0_8.cat' && tail -c +5 '${STARS_DIR}/stars_1_0v0_8.cat' >> '${WORK}/magic/stars_1_0v0_8.cat'")
expect_refusal(magic "not a Hipparcos zone file of level 1")

# A zone file cut short.
prepare_inputs("${WORK}/cut")
file(REMOVE "${WORK}/cut/stars_2_0v0_8.cat")
execute_process(COMMAND sh -c "head -c 100000 '${STARS_DIR}/stars_2_0v0_8.cat' > '${WORK}/cut/stars_2_0v0_8.cat'")
expect_refusal(cut "records cut off")

# Without proper names Vega is not the known star it must be.
prepare_inputs("${WORK}/names")
file(REMOVE "${WORK}/names/star_names.fab")
file(WRITE "${WORK}/names/star_names.fab" "# no names\n")
expect_refusal(names "HD 172167 has wrong texts")

# Without HD numbers the known stars are missing.
prepare_inputs("${WORK}/cross")
file(REMOVE "${WORK}/cross/cross-id.dat")
file(WRITE "${WORK}/cross/cross-id.dat" "# HIP\t\tSAO\tHD\tHR\n")
expect_refusal(cross "HD 172167 is missing")

# A second source that shares no bright star cannot confirm the positions.
prepare_inputs("${WORK}/second")
file(WRITE "${WORK}/second/sefstars.txt" "# empty\n")
expect_refusal(second "disagree" "${WORK}/second/sefstars.txt")
