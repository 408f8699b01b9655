#!/usr/bin/env bash
# Set-up, the build of the two programs (with the tools that make their data), then the scene
# player. With a DISPLAY it runs there as the screensaver; without
# one it makes a short testing-mode run on a private Xvfb display and saves its screenshots under
# build/screenshots.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/xvfb.sh"

# Only what the run needs: the tests are built by scripts/test.sh.
bash "$ROOT/scripts/build.sh" scene_player screensaver_module test_launcher

PLAYER="$BUILD_DIR/win/bin/Ostrevane 3D Screensaver.exe"
MODULE="$BUILD_DIR/win/bin/Ostrevane 3D Screensaver.scr"
# The player is started through the build's launcher, which ends with the exit code Windows
# records for it: Wine kills a finished process whose host graphics libraries take over a second
# to tear down, and the player's own host exit status would then say 137.
LAUNCHER="$BUILD_DIR/win/bin/test_launcher.exe"
[ -f "$PLAYER" ] && [ -f "$MODULE" ] && [ -f "$LAUNCHER" ] || die "the programs were not built"
log "built: $PLAYER"
log "built: $MODULE"
PLAYER_PATH="Z:${PLAYER//\//\\}"

export WINEPREFIX="$BUILD_DIR/wineprefix"
source "$ROOT/scripts/wine-env.sh"

if [ -n "${DISPLAY:-}" ]; then
  # As a user sees the screensaver: full screen on the display, ended by a key (other than the
  # player's own, F1 for their help) or a mouse button. With the default settings
  # (DisableOnMouseActivate 1) moving the mouse does not end it.
  osv_boot_prefix
  log "running the scene player on $DISPLAY (a key or a mouse button ends it, a mouse move does not)"
  exec /usr/lib/wine/wine64 "$LAUNCHER" "$PLAYER_PATH" /s
fi

# No display: a short testing-mode run on a private Xvfb, shooting two screenshots into
# build/screenshots: after 3 seconds of scene time, when the fade-in has ended, and 1 second
# later. Mesa's default driver reads the front buffer back black under Wine; the testing mode
# then saves the frame it rendered last before each shot. The run fails when the player did not
# record a whole run (scripts/testing-run-verdict.sh) or its log reports a failure
# (scripts/player-log-failures.sh).
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  osv_stop_xvfb
}
trap cleanup EXIT
osv_start_xvfb
/usr/lib/wine/wineserver -k 2>/dev/null || true
osv_boot_prefix
osv_start_wineserver

SHOTS="$BUILD_DIR/screenshots"
mkdir -p "$SHOTS"
rm -f "$SHOTS"/Ostrevane0*.jpg "$SHOTS/Ostrevane.log"
# The player logs into the system folder unless the registry names another.
PLAYER_LOG="$WINEPREFIX/drive_c/windows/system32/Ostrevane.log"
rm -f "$PLAYER_LOG"
log "no display: a testing-mode run of the scene player on $DISPLAY"
status=0
(cd "$SHOTS" && /usr/lib/wine/wine64 "$LAUNCHER" "$PLAYER_PATH" /s /TESTINGMODE=2,3,1) || status=$?
[ ! -f "$PLAYER_LOG" ] || cp "$PLAYER_LOG" "$SHOTS/Ostrevane.log"
bash "$ROOT/scripts/testing-run-verdict.sh" "$status" "$PLAYER_LOG" \
  "$SHOTS/Ostrevane01.jpg" "$SHOTS/Ostrevane02.jpg" >&2 || die "the testing-mode run failed (the line above)"
log "screenshots: $SHOTS/Ostrevane01.jpg, $SHOTS/Ostrevane02.jpg"
log "the player's log: $SHOTS/Ostrevane.log"
bash "$ROOT/scripts/player-log-failures.sh" "$SHOTS/Ostrevane.log" ||
  die "the player's log reports failures (the lines above)"
log "the screenshots show the scene from its first camera"
