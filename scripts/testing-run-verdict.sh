#!/usr/bin/env bash
# The verdict on the player's testing-mode run from what the player itself recorded: its log
# reaches the end of its shutdown and every screenshot it was asked for is written. Wine's exit
# status alone is no verdict: it records 0 for a process killed from outside, and on a loaded
# machine it can kill the launcher's process after the player has ended (a signal's status, above
# 128), which then only gets a note. Any other status but 0 is the player's own failure.
# Prints one line saying what is missing and exits 1, or exits 0.
# Usage: testing-run-verdict.sh <exit status> <player log> <screenshot>...
set -euo pipefail
status="$1"
log="$2"
shift 2
if [ ! -f "$log" ]; then
  echo "the scene player wrote no log at $log (exit status $status)"
  exit 1
fi
if ! grep -q ' - Deleting resources completed' "$log"; then
  echo "the player's log does not record the end of its run (exit status $status)"
  exit 1
fi
if [ "$status" -gt 128 ]; then
  echo "note: the launcher's process was ended by a signal (exit status $status) after the player recorded its end"
elif [ "$status" -ne 0 ]; then
  echo "the scene player ended with exit code $status"
  exit 1
fi
for shot in "$@"; do
  if [ ! -s "$shot" ]; then
    echo "the scene player wrote no screenshot $shot"
    exit 1
  fi
done
