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
  # Checked once the folder has set the test's locks and dependencies (the name is expanded
  # now: a deferred call's arguments are read when it runs).
  cmake_language(EVAL CODE "cmake_language(DEFER CALL osv_check_desktop_lock [[${T_NAME}]])")
endfunction()

# osv_window_programs(targets...)
# Programs the tests start that open windows on the test display (a shown window or dialog,
# or a console window of their own when started through the shell). Such a window can take
# the foreground from another test's windows, so every test whose program depends on one of
# them holds the "desktop_shell" resource lock, as the tests that show windows themselves do.
function(osv_window_programs)
  set_property(GLOBAL APPEND PROPERTY OSV_WINDOW_PROGRAMS ${ARGN})
endfunction()

# Stops the configuration when the test depends on a window program without the desktop lock.
function(osv_check_desktop_lock test)
  get_property(_programs GLOBAL PROPERTY OSV_WINDOW_PROGRAMS)
  get_target_property(_dependencies ${test} MANUALLY_ADDED_DEPENDENCIES)
  get_test_property(${test} RESOURCE_LOCK _locks)
  foreach(_program IN LISTS _programs)
    if(_program IN_LIST _dependencies AND NOT "desktop_shell" IN_LIST _locks)
      message(FATAL_ERROR "Test ${test} starts ${_program}, which opens windows, but does not hold the "
                          "desktop_shell resource lock (see osv_window_programs)")
    endif()
  endforeach()
endfunction()
