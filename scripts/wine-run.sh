#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's prefix: the emulator through which
# CTest starts every test executable.
# Usage: wine-run.sh [--prefix DIR] [--no-display | --own-display] [--launcher L] [--result]
#                    PROGRAM [ARGS...]
# --no-display: for the build's console tools, which open no window and need no X display.
# --own-display: for the build's tools that draw with Direct3D: a private Xvfb for this run.
# --launcher: the Windows program L starts PROGRAM (given by its host path) and ends with its
# exit code.
# --result: PROGRAM records its verdict in the file that the argument "--test-result=FILE",
# added after ARGS, names (tests/TestKit/TestResultFile.h), and that file alone decides: the
# run ends with 0 when it records that every test passed, otherwise with 1 after one line
# saying why (scripts/test-result.sh). Wine's exit status decides nothing: a killed Windows
# process can read as 0 there, and a finished one can still be killed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "${1:-}" = "--prefix" ]; then
  export WINEPREFIX="$2"; shift 2
fi
: "${WINEPREFIX:?set WINEPREFIX or pass --prefix}"
needs_display=1
own_display=0
if [ "${1:-}" = "--no-display" ]; then
  needs_display=0; shift
elif [ "${1:-}" = "--own-display" ]; then
  needs_display=0; own_display=1; shift
fi
if [ "$needs_display" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  echo "error: no DISPLAY; run the tests through scripts/test.sh, which starts Xvfb" >&2
  exit 2
fi
launcher=""
if [ "${1:-}" = "--launcher" ]; then
  launcher="$2"; shift 2
fi
result=0
if [ "${1:-}" = "--result" ]; then
  result=1; shift
fi
source "$here/wine-env.sh"
osv_boot_prefix
if [ "$own_display" = 1 ]; then
  source "$here/xvfb.sh"
  osv_start_xvfb
  status=0
  /usr/lib/wine/wine64 "$@" || status=$?
  osv_stop_xvfb
  exit "$status"
fi
command=(/usr/lib/wine/wine64)
if [ -n "$launcher" ]; then
  # The prefix's drive Z: is the host's root.
  command+=("$launcher" "Z:${1//\//\\}"); shift
fi
command+=("$@")
if [ "$result" = 0 ]; then
  exec "${command[@]}"
fi
source "$here/test-result.sh"
# A fresh folder for each run, so that no earlier run's file can count.
result_dir="$(mktemp -d "${TMPDIR:-/tmp}/osv-test-result.XXXXXX")"
case "$result_dir" in /*) ;; *) result_dir="$PWD/$result_dir" ;; esac
trap 'rm -rf "$result_dir"' EXIT
result_file="$result_dir/result.txt"
status=0
"${command[@]}" "--test-result=Z:${result_file//\//\\}" || status=$?
if osv_test_verdict "$result_file" "$status"; then
  exit 0
fi
exit 1
