#!/usr/bin/env bash
# Runs that start their private Xvfb (scripts/xvfb.sh) at the same moment, as parallel builds and
# test runs on one machine do: each must end up on a server of its own, the one that holds its
# display's lock, and the displays must differ.
# Usage: XvfbDisplayRace.sh <scripts/xvfb.sh> <work folder>
set -euo pipefail
source "$1"
work="$2"
runs=4
rm -rf "$work"
mkdir -p "$work"

for i in $(seq "$runs"); do
  (
    while [ ! -e "$work/go" ]; do sleep 0.01; done
    OSV_XVFB_SCREEN=320x240x24 osv_start_xvfb
    n="${DISPLAY#:}"
    owner="$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock" || true)"
    echo "$n $OSV_XVFB_PID $owner" >"$work/run$i.tmp"
    mv "$work/run$i.tmp" "$work/run$i"
    # The server stays up until every run has written what it got.
    while [ ! -e "$work/done" ]; do sleep 0.05; done
    osv_stop_xvfb
  ) &
done
touch "$work/go"
for _ in $(seq 600); do
  [ "$(find "$work" -name 'run?' | wc -l)" -eq "$runs" ] && break
  # A run whose start failed has ended without writing.
  [ "$(jobs -r | wc -l)" -eq 0 ] && break
  sleep 0.1
done
touch "$work/done"
wait || true

status=0
displays=""
for i in $(seq "$runs"); do
  if [ ! -f "$work/run$i" ]; then
    echo "run $i: osv_start_xvfb found no display"
    status=1
    continue
  fi
  read -r n pid owner <"$work/run$i"
  echo "run $i: display :$n, server $pid, lock held by ${owner:-nobody}"
  if [ "$owner" != "$pid" ]; then
    echo "run $i: its display :$n is served by another run's server"
    status=1
  fi
  displays="$displays $n"
done
if [ "$(echo "$displays" | tr ' ' '\n' | sed '/^$/d' | sort | uniq -d | wc -l)" -ne 0 ]; then
  echo "runs share a display:$displays"
  status=1
fi
exit "$status"
