# Tests: GoogleTest executables run under Wine. CTest starts each through the emulator
# (scripts/wine-run.sh with the project's prefix); scripts/test.sh provides the display.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh;--prefix;${OSV_WINEPREFIX}")

# osv_add_test(NAME name LABELS labels... SOURCES files... [LIBS libs...]
#              [RCDATA files...] [RCDATA_DEPENDS targets...] [TIMEOUT seconds]
#              [PARTS part=filter...])
# One executable, one CTest entry labelled by its folder, so `ctest -L Utils` runs a folder.
# PARTS splits a long program into CTest entries "name.part", each running the cases its
# GoogleTest filter selects (positive patterns only), so that CTest can schedule them apart;
# one part with an empty filter ("rest=") takes every case that no other part names, so a new
# case is never left out. The entries' names are left in <name>_TESTS for set_tests_properties.
function(osv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;RCDATA;RCDATA_DEPENDS;PARTS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dep::gmock osv_testkit_main)
  osv_add_manifest(${T_NAME})
  if(T_RCDATA)
    osv_add_rcdata(TARGET ${T_NAME} FILES ${T_RCDATA} DEPENDS ${T_RCDATA_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # Started through the test launcher, whose job object ends whatever the test started with
  # it (see tests/TestKit/TestLauncher.cpp); the verdict is the result file the program
  # writes (see tests/TestKit/TestResultFile.h), whatever becomes of its Wine processes.
  add_dependencies(${T_NAME} test_launcher)
  set(_command "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh" --prefix "${OSV_WINEPREFIX}"
               --launcher $<TARGET_FILE:test_launcher> --result $<TARGET_FILE:${T_NAME}> --gtest_color=no)
  if(NOT T_PARTS)
    set(T_PARTS "=*")
  endif()
  set(_named "")
  foreach(_part IN LISTS T_PARTS)
    string(REGEX REPLACE "^[^=]*=" "" _filter "${_part}")
    if(NOT _filter STREQUAL "")
      list(APPEND _named "${_filter}")
    endif()
  endforeach()
  string(REPLACE ";" ":" _named "${_named}")
  set(_tests "")
  foreach(_part IN LISTS T_PARTS)
    string(FIND "${_part}" "=" _eq)
    string(SUBSTRING "${_part}" 0 ${_eq} _part_name)
    math(EXPR _eq "${_eq} + 1")
    string(SUBSTRING "${_part}" ${_eq} -1 _filter)
    if(_filter STREQUAL "")
      set(_filter "*-${_named}")
    endif()
    if(_part_name STREQUAL "")
      set(_test ${T_NAME})
      set(_args "")
    else()
      set(_test ${T_NAME}.${_part_name})
      set(_args "--gtest_filter=${_filter}")
    endif()
    add_test(NAME ${_test} COMMAND ${_command} ${_args} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    list(APPEND _tests ${_test})
  endforeach()
  set_tests_properties(${_tests} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  set(${T_NAME}_TESTS ${_tests} PARENT_SCOPE)
  # Checked once the folder has set the tests' locks and dependencies (the names are expanded
  # now: a deferred call's arguments are read when it runs).
  foreach(_test IN LISTS _tests)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL osv_check_desktop_lock [[${T_NAME}]] [[${_test}]])")
  endforeach()
endfunction()

# osv_window_programs(targets...)
# Programs the tests start that open windows on the test display (a shown window or dialog,
# or a console window of their own when started through the shell). Such a window can take
# the foreground from another test's windows, so every test whose program depends on one of
# them holds the "desktop_shell" resource lock, as the tests that show windows themselves do.
function(osv_window_programs)
  set_property(GLOBAL APPEND PROPERTY OSV_WINDOW_PROGRAMS ${ARGN})
endfunction()

# Stops the configuration when the test's program depends on a window program without the
# desktop lock.
function(osv_check_desktop_lock target test)
  get_property(_programs GLOBAL PROPERTY OSV_WINDOW_PROGRAMS)
  get_target_property(_dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
  get_test_property(${test} RESOURCE_LOCK _locks)
  foreach(_program IN LISTS _programs)
    if(_program IN_LIST _dependencies AND NOT "desktop_shell" IN_LIST _locks)
      message(FATAL_ERROR "Test ${test} starts ${_program}, which opens windows, but does not hold the "
                          "desktop_shell resource lock (see osv_window_programs)")
    endif()
  endforeach()
endfunction()
