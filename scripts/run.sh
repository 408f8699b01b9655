#!/usr/bin/env bash
# Set-up, build, then the scene player. With a DISPLAY it runs there as the screensaver; without
# one it makes a short testing-mode run on a private Xvfb display and saves its screenshots under
# build/screenshots.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/xvfb.sh"

bash "$ROOT/scripts/build.sh"

# The player's screenshots read the front buffer, which Mesa's default software driver llvmpipe
# reads black under Wine; softpipe reads the presented frames. The variable only chooses among
# Mesa's software renderers.
export GALLIUM_DRIVER="${GALLIUM_DRIVER:-softpipe}"

PLAYER="$BUILD_DIR/win/bin/Ostrevane 3D Screensaver.exe"
MODULE="$BUILD_DIR/win/bin/Ostrevane 3D Screensaver.scr"
[ -f "$PLAYER" ] && [ -f "$MODULE" ] || die "the programs were not built"
log "built: $PLAYER"
log "built: $MODULE"

export WINEPREFIX="$BUILD_DIR/wineprefix"
source "$ROOT/scripts/wine-env.sh"

if [ -n "${DISPLAY:-}" ]; then
  # As a user sees the screensaver: full screen on the display, ended by a key or the mouse.
  osv_boot_prefix
  log "running the scene player on $DISPLAY (a key or a mouse move ends it)"
  exec /usr/lib/wine/wine64 "$PLAYER" /s
fi

# No display: a short testing-mode run on a private 800 x 600 Xvfb (softpipe draws every pixel
# on one core, so a smaller screen is what keeps the run short), shooting two screenshots into
# build/screenshots: after 3 seconds of scene time, when the fade-in has ended, and 1 second
# later.
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  osv_stop_xvfb
}
trap cleanup EXIT
OSV_XVFB_SCREEN=800x600x24 osv_start_xvfb
/usr/lib/wine/wineserver -k 2>/dev/null || true
osv_boot_prefix
osv_start_wineserver

SHOTS="$BUILD_DIR/screenshots"
mkdir -p "$SHOTS"
rm -f "$SHOTS"/Ostrevane0*.jpg
log "no display: a testing-mode run of the scene player on $DISPLAY"
status=0
# The software renderer draws the pond's and the shadows' full-size targets of the shipped values
# in every frame: a small screen and few frames keep the run short.
(cd "$SHOTS" && /usr/lib/wine/wine64 "$PLAYER" /s /TESTINGMODE=2,3,1) || status=$?
[ "$status" -eq 0 ] || die "the scene player ended with exit code $status"
for shot in "$SHOTS"/Ostrevane0*.jpg; do
  [ -f "$shot" ] || die "the scene player wrote no screenshot"
  log "screenshot: $shot"
done
log "the screenshots show the scene from its first camera"
