#!/usr/bin/env bash
# Set-up, build, then every test under Wine on a private Xvfb display.
# Extra arguments go to ctest, e.g. `scripts/test.sh -L Utils` runs one folder's tests.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/xvfb.sh"

bash "$ROOT/scripts/build.sh"

export WINEPREFIX="$BUILD_DIR/wineprefix"
source "$ROOT/scripts/wine-env.sh"

cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  osv_stop_xvfb
}
trap cleanup EXIT

osv_start_xvfb
/usr/lib/wine/wineserver -k 2>/dev/null || true
osv_boot_prefix
osv_start_wineserver
osv_keep_desktop "$BUILD_DIR/win/bin/desktop_keeper.exe" "$BUILD_DIR/desktop_keeper.out"

log "testing on display $DISPLAY"
ctest --test-dir "$BUILD_DIR/win" --output-on-failure -j "$JOBS" "$@"
