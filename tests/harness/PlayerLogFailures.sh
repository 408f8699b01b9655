#!/usr/bin/env bash
# Cases of the run command's player-log check (scripts/player-log-failures.sh): which lines of a
# log count as failures. Each case is a log and the lines the check must print (none: it passes):
# the cases below, then those of the table shared with the C++ form of the check.
# Usage: PlayerLogFailures.sh <scripts/player-log-failures.sh> <work folder> <tests/app/PlayerLogCases.txt>
set -euo pipefail
check="$1"
work="$2"
table="$3"
rm -rf "$work"
mkdir -p "$work"
status=0

# case <name> <expected output> <log lines...>
case_() {
  local name="$1" expected="$2"
  shift 2
  printf '12:00:00:0001 - %s\r\n' "$@" >"$work/$name.log"
  local got rc=0
  got="$(bash "$check" "$work/$name.log" | sed 's/^12:00:00:0001 - //')" || rc=$?
  local want_rc=0
  [ -z "$expected" ] || want_rc=1
  if [ "$got" != "$expected" ] || [ "$rc" -ne "$want_rc" ]; then
    printf 'FAIL %s: printed [%s] (exit %d), expected [%s] (exit %d)\n' "$name" "$got" "$rc" "$expected" "$want_rc"
    status=1
  else
    printf 'ok   %s\n' "$name"
  fi
}

case_ clean_run "" \
  "Loading sound Dog_Barking_mono.ogg" "PM: GetCurrentPowerPolicies call failed! Error code: 1439"
case_ text_compile_then_prebuilt_is_forgiven "" \
  "FAILED to compile effect Japanesewater.fx (E_FAIL): <anonymous>:63:1: E5000: syntax error" "" \
  "Using prebuilt effect Japanesewater.fx.7.fxo"
case_ text_compile_without_prebuilt_counts \
  "FAILED to compile effect Japanesewater.fx (E_FAIL): syntax error" \
  "FAILED to compile effect Japanesewater.fx (E_FAIL): syntax error" "Total video memory used: 72.6"
case_ missing_effect_file_counts \
  "FAILED to compile effect Japanesewater.fx (D3DXERR_INVALIDDATA): file not found" \
  "FAILED to compile effect Japanesewater.fx (D3DXERR_INVALIDDATA): file not found"
case_ failed_prebuilt_counts_with_its_text_compile \
  "$(printf '%s\n' "FAILED to compile effect Japanesewater.fx (E_FAIL): x" \
    "FAILED to compile effect Japanesewater.fx.7.fxo (E_FAIL): ")" \
  "FAILED to compile effect Japanesewater.fx (E_FAIL): x" "FAILED to compile effect Japanesewater.fx.7.fxo (E_FAIL): "
case_ another_effects_prebuilt_does_not_forgive \
  "FAILED to compile effect Pond.fx (E_FAIL): x" \
  "FAILED to compile effect Pond.fx (E_FAIL): x" "Using prebuilt effect Japanesewater.fx.7.fxo"
case_ missing_bass_counts "Loading bass library FAILED!" "Loading bass library FAILED!"
case_ loader_errors_count \
  "$(printf '%s\n' "Messages on load effect file Glass2.0.xml:" "Error in vertex shader: (3): bad register" \
    "Effect Glass2.0: Failed to create pixel shader: D3DERR_INVALIDCALL" "Error CLuaMetaText::Update in block:")" \
  "Messages on load effect file Glass2.0.xml:" "Error in vertex shader: (3): bad register" \
  "Effect Glass2.0: Failed to create pixel shader: D3DERR_INVALIDCALL" "Error CLuaMetaText::Update in block:"

# The shared table: "case <name>" opens a case, "pass <text>" and "fail <text>" are its log's lines.
table_name=""
table_lines=()
table_expected=""
run_table_case() {
  [ -n "$table_name" ] || return 0
  case_ "$table_name" "$table_expected" "${table_lines[@]}"
}
while IFS= read -r row || [ -n "$row" ]; do
  case "$row" in
    "case "*)
      run_table_case
      table_name="${row#case }"
      table_lines=()
      table_expected="" ;;
    pass | "pass "*)
      table_lines+=("${row#pass}")
      table_lines[-1]="${table_lines[-1]# }" ;;
    fail | "fail "*)
      table_lines+=("${row#fail}")
      table_lines[-1]="${table_lines[-1]# }"
      table_expected+="${table_expected:+$'\n'}${table_lines[-1]}" ;;
    "" | "#"*) ;;
    *) echo "FAIL unreadable row of $table: $row"; status=1 ;;
  esac
done <"$table"
run_table_case
[ -n "$table_name" ] || { echo "FAIL no cases in $table"; status=1; }

if bash "$check" "$work/no such log" >/dev/null; then
  echo "FAIL a missing log passes"
  status=1
fi
: >"$work/empty.log"
if bash "$check" "$work/empty.log" >/dev/null; then
  echo "FAIL an empty log passes"
  status=1
fi
exit "$status"
