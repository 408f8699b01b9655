#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's prefix: the emulator through which
# CTest starts every test executable. Usage: wine-run.sh [--prefix DIR] PROGRAM [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "${1:-}" = "--prefix" ]; then
  export WINEPREFIX="$2"; shift 2
fi
: "${WINEPREFIX:?set WINEPREFIX or pass --prefix}"
if [ -z "${DISPLAY:-}" ]; then
  echo "error: no DISPLAY; run the tests through scripts/test.sh, which starts Xvfb" >&2
  exit 2
fi
source "$here/wine-env.sh"
osv_boot_prefix
exec /usr/lib/wine/wine64 "$@"
