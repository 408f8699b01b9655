# The host's reading of a test program's result file (written by tests/TestKit/TestResultFile,
# whose header gives the format); sourced by wine-run.sh, never run.
# osv_test_verdict FILE STATUS: returns 0 when FILE records that every test passed; otherwise
# prints one line saying why on the error output and returns 1. STATUS, the exit status of the
# Wine processes, only goes into that line: under Wine a killed process can read as 0, and a
# finished one can still be killed, so it decides nothing.
osv_test_verdict() {
  local file="$1" status="$2"
  local expect=(osv-test-result tests failed skipped outside result end)
  local -A value=()
  local line name rest i=0 complete=0
  if [ -f "$file" ]; then
    complete=1
    # A last line without its line end is not read: a file cut short lacks "end".
    while IFS= read -r line; do
      name="${line%% *}"
      rest="${line#"$name"}"; rest="${rest# }"
      if [ "$i" -ge "${#expect[@]}" ] || [ "$name" != "${expect[$i]}" ]; then
        complete=0; break
      fi
      value[$name]="$rest"
      i=$((i + 1))
    done <"$file"
    [ "$i" = "${#expect[@]}" ] || complete=0
    [ "${value[osv-test-result]:-}" = 1 ] || complete=0
    for name in tests failed skipped outside; do
      [[ "${value[$name]:-}" =~ ^[0-9]+$ ]] || complete=0
    done
    [[ "${value[result]:-}" =~ ^(passed|failed)$ ]] || complete=0
    [ -z "${value[end]:-}" ] || complete=0
  fi
  local why=""
  if [ "$complete" != 1 ]; then
    why="ended without recording its result"
  elif [ "${value[failed]}" != 0 ]; then
    why="recorded that ${value[failed]} of its ${value[tests]} tests failed"
  elif [ "${value[outside]}" != 0 ]; then
    why="recorded a failure outside its tests, in a suite's or its own set-up or tear-down"
  elif [ "${value[result]}" != passed ]; then
    why="recorded that it failed"
  fi
  if [ -n "$why" ]; then
    echo "wine-run: the test program $why (Wine's exit status $status)" >&2
    return 1
  fi
  if [ "$status" != 0 ]; then
    echo "wine-run: the test program recorded a pass (${value[tests]} tests, ${value[skipped]} skipped);" \
      "its Wine processes then ended with status $status" >&2
  fi
  return 0
}
