#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's prefix: the emulator through which
# CTest starts every test executable.
# Usage: wine-run.sh [--prefix DIR] [--no-display | --own-display] [--launcher L] PROGRAM [ARGS...]
# --no-display: for the build's console tools, which open no window and need no X display.
# --own-display: for the build's tools that draw with Direct3D: a private Xvfb for this run.
# --launcher: the Windows program L starts PROGRAM (given by its host path) and ends with its
# exit code.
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
if [ -n "$launcher" ]; then
  # The prefix's drive Z: is the host's root.
  program="Z:${1//\//\\}"; shift
  exec /usr/lib/wine/wine64 "$launcher" "$program" "$@"
fi
exec /usr/lib/wine/wine64 "$@"
