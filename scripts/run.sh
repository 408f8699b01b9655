#!/usr/bin/env bash
# Set-up, build, then the scene player. With a DISPLAY it runs in a window there; without
# one it runs on a private Xvfb display.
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

cat >&2 <<'TXT'
== The scene player has no scene to show yet: its screensaver application runs around an
   empty scene, while the scene application, its effects and the scene data are still to be
   built. The player is therefore not started here.
TXT
