# Tests: GoogleTest executables run under Wine. CTest starts each through the emulator
# (scripts/wine-run.sh with the project's prefix); scripts/test.sh provides the display.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh;--prefix;${OSV_WINEPREFIX}")

# osv_add_test(NAME name LABELS labels... SOURCES files... [LIBS libs...]
#              [RCDATA files...] [RCDATA_DEPENDS targets...] [TIMEOUT seconds])
# One executable, one CTest entry labelled by its folder, so `ctest -L Utils` runs a folder.
function(osv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;RCDATA;RCDATA_DEPENDS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dep::gmock dep::gtest_main)
  osv_add_manifest(${T_NAME})
  if(T_RCDATA)
    osv_add_rcdata(TARGET ${T_NAME} FILES ${T_RCDATA} DEPENDS ${T_RCDATA_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # Started through the test launcher, so that the result is the program's own exit code
  # (see tests/TestKit/TestLauncher.cpp).
  add_dependencies(${T_NAME} test_launcher)
  add_test(NAME ${T_NAME}
           COMMAND "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh" --prefix "${OSV_WINEPREFIX}"
                   --launcher $<TARGET_FILE:test_launcher> $<TARGET_FILE:${T_NAME}> --gtest_color=no
           WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()
