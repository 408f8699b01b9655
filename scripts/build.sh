#!/usr/bin/env bash
# Set-up plus the build: the host data tools and both Windows programs with their tests, or
# only the targets named as arguments (with what they depend on). Safe to run again; only what
# changed is rebuilt.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/setup.sh"

WIN_DIR="$BUILD_DIR/win"
if [ ! -f "$WIN_DIR/build.ninja" ]; then
  log "configuring $WIN_DIR"
  cmake -S "$ROOT" -B "$WIN_DIR" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
    -DCMAKE_BUILD_TYPE=Release \
    -DOSV_DEPS_DIR="$DEPS_DIR" \
    -DOSV_WINEPREFIX="$BUILD_DIR/wineprefix"
fi
if [ "$#" -gt 0 ]; then
  log "building $*"
  cmake --build "$WIN_DIR" -j "$JOBS" --target "$@"
else
  log "building"
  cmake --build "$WIN_DIR" -j "$JOBS"
fi
