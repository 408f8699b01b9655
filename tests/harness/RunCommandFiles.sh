#!/usr/bin/env bash
# The run command builds only the targets it names (scripts/run.sh); every file the player or the
# module loads from its own folder must come with those targets, or a clone that ran only the
# run command misses it (a player without "bass.dll" plays no music).
# Usage: RunCommandFiles.sh <scripts/run.sh> <ninja> <Windows build folder>
set -euo pipefail
run_script="$1"
ninja="$2"
build="$3"

targets="$(sed -n 's/^bash "\$ROOT\/scripts\/build.sh" \(.*\)$/\1/p' "$run_script")"
[ -n "$targets" ] || { echo "no build line found in $run_script"; exit 1; }
# shellcheck disable=SC2086
commands="$("$ninja" -C "$build" -t commands $targets)"
status=0
for file in "bass.dll" "Background.bmp" "Ostrevane 3D Screensaver.exe" "Ostrevane 3D Screensaver.scr" \
            "test_launcher.exe"; do
  if ! grep -qF "$file" <<<"$commands"; then
    echo "the run command's targets ($targets) do not build $file"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the run command's targets ($targets) build every file the programs load beside them"
exit "$status"
