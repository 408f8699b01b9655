#!/usr/bin/env bash
# The verdict of a test run is what the test program recorded, whatever becomes of its Wine
# processes: each case runs the probe (VerdictProbe.cpp) through scripts/wine-run.sh as CTest
# runs every test program, and checks the run's exit status and the line it prints.
# Usage: TestVerdicts.sh <scripts/wine-run.sh> <Wine prefix> <test_launcher.exe> <verdict_probe.exe>
#        <work folder>
set -euo pipefail
wine_run="$1"
prefix="$2"
launcher="$3"
probe="$4"
work="$5"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
status=0
no_result="wine-run: the test program ended without recording its result"

# The host process id of the process whose command line starts with $1 and holds the token $2.
process_of() {
  local cmdline text
  for cmdline in /proc/[0-9]*/cmdline; do
    text="$(tr '\0' ' ' 2>/dev/null <"$cmdline")" || continue
    if [[ "$text" == "$1"* && "$text" == *"$2"* ]]; then
      cmdline="${cmdline#/proc/}"
      echo "${cmdline%/cmdline}"
      return 0
    fi
  done
  return 1
}

# Waits up to a minute for the probe to say it waits, while the run ($1) goes on.
probe_waits() {
  local i
  for i in $(seq 600); do
    [ -f probe-waits.txt ] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to a minute for the process to end; false when it is still there.
gone() {
  local i
  for i in $(seq 600); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# check <case> <exit status wanted> <the start of wine-run.sh's line wanted; empty: no line> <exit status>
check() {
  local name="$1" want="$2" line="$3" got="$4"
  local said
  said="$(grep '^wine-run: ' "$name.out" || true)"
  if [ "$got" != "$want" ] || { [ -n "$line" ] && [[ "$said" != "$line"* ]]; } ||
    { [ -z "$line" ] && [ -n "$said" ]; }; then
    printf 'FAIL %s: exit %s, expected %s; said [%s], expected [%s]\n' "$name" "$got" "$want" "$said" "$line"
    sed 's/^/    /' "$name.out"
    status=1
  else
    printf 'ok   %s\n' "$name"
  fi
}

# Wine now and then fails to start a process on a loaded machine (the launcher's CreateProcess
# fails with 1359, the new process gone during its start-up): such a case never reached what is
# checked here, and runs again, at most twice.
not_started() { grep -q '^test_launcher: CreateProcess failed, error 1359' "$1.out"; }
attempt() {
  local i rc=0
  for i in 1 2 3; do
    rc=0
    "$@" || rc=$?
    not_started "$2" || return "$rc"
    echo "note $2: Wine did not start the probe: $(grep '^test_launcher:' "$2.out")"
  done
  return "$rc"
}

# run <case> <gtest filter>: the run as CTest starts it.
run() {
  "$wine_run" --prefix "$prefix" --launcher "$launcher" --result "$probe" --gtest_color=no "--gtest_filter=$2" \
    >"$1.out" 2>&1
}

# run_killed <case> <gtest filter> launcher|program: the run, with the launcher's or the
# program's Wine process killed once the probe waits; the launcher's job object must end the
# program with its launcher.
run_killed() {
  local name="$1" filter="$2" whom="$3" program_pid launcher_pid victim rc=0
  # An argument the probe ignores, which tells this run's processes from any other's.
  local token="--probe-run=$$-$name"
  rm -f probe-waits.txt
  "$wine_run" --prefix "$prefix" --launcher "$launcher" --result "$probe" --gtest_color=no "--gtest_filter=$filter" \
    "$token" >"$name.out" 2>&1 &
  local runner=$!
  if ! probe_waits "$runner"; then
    wait "$runner" || rc=$?
    not_started "$name" && return "$rc"
    echo "FAIL $name: the probe never said it waits" | tee -a "$name.out"
    return 99
  fi
  program_pid="$(process_of "Z:${probe//\//\\}" "$token")" || true
  launcher_pid="$(process_of "$launcher" "$token")" || true
  if [ -z "$program_pid" ] || [ -z "$launcher_pid" ]; then
    echo "FAIL $name: no Wine process of the probe ($program_pid) or of the launcher ($launcher_pid)" | tee -a "$name.out"
    kill -9 $program_pid $launcher_pid "$runner" 2>/dev/null || true
    wait "$runner" || true
    return 99
  fi
  victim="$program_pid"
  [ "$whom" = program ] || victim="$launcher_pid"
  kill -9 "$victim"
  wait "$runner" || rc=$?
  if ! gone "$program_pid"; then
    echo "FAIL $name: the test program outlived its launcher" | tee -a "$name.out"
    kill -9 "$program_pid" 2>/dev/null || true
    rc=99
  fi
  return "$rc"
}

# The reader alone, on files a program could leave: a file cut short is no result.
source "$(dirname "$wine_run")/test-result.sh"
whole=$'osv-test-result 1\ntests 3\nfailed 0\nskipped 1\noutside 0\nresult passed\nend\n'
# file_case <case> <exit status wanted> <the start of the line wanted; empty: no line> <file text>
file_case() {
  local rc=0
  printf '%s' "$4" >"$1.txt"
  osv_test_verdict "$1.txt" 0 >"$1.out" 2>&1 || rc=$?
  check "$1" "$2" "$3" "$rc"
}
file_case file_whole 0 "" "$whole"
file_case file_cut_in_its_last_line 1 "$no_result" "${whole%$'\n'}"
file_case file_without_its_end 1 "$no_result" "${whole%end$'\n'}"
file_case file_cut_in_a_count 1 "$no_result" "${whole%%$'\n'skipped*}"
file_case file_empty 1 "$no_result" ""
file_case file_with_a_line_after_its_end 1 "$no_result" "${whole}end"$'\n'
file_case file_counting_failures_with_a_pass 1 "wine-run: the test program recorded that 2 of its 3 tests failed" \
  "${whole/failed 0/failed 2}"

# probe_case <exit status wanted> <wine-run.sh's line wanted> run|run_killed <case> <filter> [whom]
probe_case() {
  local want="$1" line="$2" rc=0
  shift 2
  attempt "$@" || rc=$?
  check "$2" "$want" "$line" "$rc"
}

probe_case 0 "" run passing VerdictProbe.Passes
probe_case 1 "wine-run: the test program recorded that 1 of its 1 tests failed" run failing VerdictProbe.Fails
probe_case 1 "wine-run: the test program recorded a failure outside its tests" \
  run suite_set_up_failing 'VerdictProbeSuite.*'
# A filter that selects no test passes only because the program recorded that.
probe_case 0 "" run selecting_none NoSuchTest.Anywhere
probe_case 1 "$no_result" run ending_with_zero_before_its_result VerdictProbe.EndsWithZeroBeforeItsResult
# The launcher's Wine process killed after the program recorded its pass, as the wineserver
# kills a finished process slow to leave; its job object ends the program with it.
probe_case 0 "wine-run: the test program recorded a pass" \
  run_killed launcher_killed_after_a_pass VerdictProbe.PassesThenWaitsToBeKilled launcher
# The program killed before its result: under Wine it can read as ending with 0.
probe_case 1 "$no_result" \
  run_killed program_killed_before_its_result VerdictProbe.WaitsToBeKilledBeforeItsResult program

exit "$status"
