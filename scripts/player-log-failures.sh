#!/usr/bin/env bash
# Prints the lines of a player log that report a failure and exits 1 when there is any: lines
# with "FAILED" or "Failed to", messages that begin with "Error", and the effect loader's
# "Messages on load" reports. Wine's effect compiler fails on every effect text, so a failed
# text compile is forgiven when the prebuilt binary of that effect loads next
# ("Using prebuilt effect <name>.<defines>.fxo").
# Usage: player-log-failures.sh <log file>
set -euo pipefail
log="$1"
[ -f "$log" ] || { echo "no player log at $log"; exit 1; }
awk '
  { sub(/\r$/, ""); line[NR] = $0; text = $0; sub(/^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9][0-9][0-9] - /, "", text); msg[NR] = text }
  END {
    found = 0
    for (i = 1; i <= NR; ++i) {
      m = msg[i]
      if (m !~ /FAILED|Failed to|^Error|Messages on load/)
        continue
      if (match(m, /^FAILED to compile effect [^ ]+ \(/)) {
        name = substr(m, 26, RLENGTH - 27)
        if (name !~ /\.fxo$/) {
          # The next line about a prebuilt effect or a failure must be this effect binary loading.
          for (j = i + 1; j <= NR; ++j)
            if (msg[j] ~ /prebuilt effect|FAILED/)
              break
          if (j <= NR && index(msg[j], "Using prebuilt effect " name ".") == 1)
            continue
        }
      }
      print line[i]
      found = 1
    }
    exit found
  }' "$log"
