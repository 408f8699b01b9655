#!/usr/bin/env bash
# Cases of the run command's verdict on the player's testing-mode run
# (scripts/testing-run-verdict.sh): what the player recorded decides, whatever Wine's exit status.
# Each case is an exit status, a log, the screenshots written, and whether the run passes.
# Usage: TestingRunVerdict.sh <scripts/testing-run-verdict.sh> <work folder>
set -euo pipefail
check="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
status=0
ended=$'12:00:00:0001 - Average FPS: 25.0 (lowest: 25.0, highest: 25.0)\r\n12:00:00:0002 - Deleting resources completed\r\n12:00:00:0003 - Release m_pD3D\r\n'
cut=$'12:00:00:0001 - Average FPS: 25.0 (lowest: 25.0, highest: 25.0)\r\n12:00:00:0002 - Releasing managers\r\n'

# case <name> <exit status> <log text, or "none"> <shots written: 0, 1, 2, or "empty" for the second
# one empty> <pass|fail> <line printed>
case_() {
  local name="$1" exit_status="$2" log_text="$3" shots="$4" want="$5" want_line="$6"
  local dir="$work/$name"
  mkdir -p "$dir"
  [ "$log_text" = none ] || printf '%s' "$log_text" >"$dir/Ostrevane.log"
  [ "$shots" = empty ] && : >"$dir/Ostrevane02.jpg" && shots=1
  [ "$shots" -lt 1 ] || echo jpeg >"$dir/Ostrevane01.jpg"
  [ "$shots" -lt 2 ] || echo jpeg >"$dir/Ostrevane02.jpg"
  local got rc=0
  got="$(bash "$check" "$exit_status" "$dir/Ostrevane.log" "$dir/Ostrevane01.jpg" "$dir/Ostrevane02.jpg")" || rc=$?
  got="${got//$dir\//}"
  local want_rc=0
  [ "$want" = pass ] || want_rc=1
  if [ "$rc" -ne "$want_rc" ] || [ "$got" != "$want_line" ]; then
    printf 'FAIL %s: exit %d, printed [%s]; expected exit %d, [%s]\n' "$name" "$rc" "$got" "$want_rc" "$want_line"
    status=1
  else
    printf 'ok   %s\n' "$name"
  fi
}

case_ a_whole_run 0 "$ended" 2 pass ""
case_ the_launcher_killed_after_the_run 137 "$ended" 2 pass \
  "note: the launcher's process was ended by a signal (exit status 137) after the player recorded its end"
case_ a_status_just_above_128 129 "$ended" 2 pass \
  "note: the launcher's process was ended by a signal (exit status 129) after the player recorded its end"
case_ the_players_own_failure_code 3 "$ended" 2 fail "the scene player ended with exit code 3"
case_ a_failure_code_of_128 128 "$ended" 2 fail "the scene player ended with exit code 128"
case_ killed_mid_shutdown_yet_status_0 0 "$cut" 2 fail \
  "the player's log does not record the end of its run (exit status 0)"
case_ killed_mid_shutdown_by_a_signal 137 "$cut" 2 fail \
  "the player's log does not record the end of its run (exit status 137)"
case_ no_log 0 none 2 fail "the scene player wrote no log at Ostrevane.log (exit status 0)"
case_ the_second_shot_missing 0 "$ended" 1 fail "the scene player wrote no screenshot Ostrevane02.jpg"
case_ the_second_shot_empty 0 "$ended" empty fail "the scene player wrote no screenshot Ostrevane02.jpg"
case_ no_shot_and_a_signal 137 "$ended" 0 fail \
  "$(printf '%s\n%s' "note: the launcher's process was ended by a signal (exit status 137) after the player recorded its end" \
    "the scene player wrote no screenshot Ostrevane01.jpg")"
exit "$status"
