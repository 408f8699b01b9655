#!/usr/bin/env bash
# Prints the lines of a player log that report a failure and exits 1 when there is any, or when
# the log is missing or empty. A line counts, in any letter case, when it holds a failure word
# ("error", "fail", "cannot", "can't", "not", "no <thing>", "bad", "invalid", "refused",
# "warning", "unknown", "missing", "wrong", ...) or one of the few failure wordings of the code
# that hold none ("while loading", "would make a cycle", "GetAvailableSize() <", ...), begins with
# "LUA:" or "[lua]" (a script's error), or is the effect loader's "Messages on load" report; the
# settings file's own Russian messages count by "ошибка" (error). Forgiven are only the lines below
# that a healthy run under Wine always writes, each with its reason, and a failed text compile of
# an effect whose prebuilt binary loads next ("Using prebuilt effect <name>.<defines>.fxo"):
# Wine's effect compiler fails on every effect text. The same rules, with the same cases
# (tests/app/PlayerLogCases.txt), are tests/app/PlayerLogFailures.h's.
# Usage: player-log-failures.sh <log file>
set -euo pipefail
log="$1"
[ -f "$log" ] || { echo "no player log at $log"; exit 1; }
[ -s "$log" ] || { echo "the player log $log is empty"; exit 1; }
awk -v apostrophe="'" '
  function failure(m,   l) {
    if (m in forgiven)
      return 0
    l = tolower(m)
    return l ~ words || l ~ /^(lua:|\[lua\])/ || m ~ /ошибк|Ошибк/
  }
  BEGIN {
    words = "error|fail|cannot|unable|impossible|invalid|incorrect|inconsistent|wrong|" \
            "refused|warning|exception|unknown|missing|ignored|skipped|skipping|without|" \
            "too (big|large|long|short|many)|shorter than|longer than|fewer |n" apostrophe "t|" \
            "(^|[^a-z])(not|bad)([^a-z]|$)|(^|[^a-z])no [a-z]|messages on load|while loading|" \
            "would make a cycle|still reads|getavailablesize\\(\\) <"
    # Wine implements no power policies: GetCurrentPowerPolicies always fails there.
    forgiven["PM: GetCurrentPowerPolicies call failed! Error code: 1439"]
    # The run'"'"'s Wine prefix holds no saved settings (the settings dialog never ran there): the
    # player reads no settings key and keeps its defaults.
    forgiven["Warning: Can'"'"'t load m_Settings!"]
    # Our own "bass.dll" has no plug-ins and so no BASS_PluginLoad; the music plays without them.
    forgiven["Bass: no BASS_PluginLoad function found!"]
  }
  { sub(/\r$/, ""); line[NR] = $0; text = $0; sub(/^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9][0-9][0-9] - /, "", text); msg[NR] = text }
  END {
    found = 0
    for (i = 1; i <= NR; ++i) {
      m = msg[i]
      if (!failure(m))
        continue
      # The name of the effect runs to the first " (" of the line, blanks and all.
      end = index(m, " (")
      if (index(m, "FAILED to compile effect ") == 1 && end > 26) {
        name = substr(m, 26, end - 26)
        if (name !~ /\.fxo$/) {
          # The next line about a prebuilt effect or a failure must be this effect binary loading.
          for (j = i + 1; j <= NR; ++j)
            if (msg[j] ~ /prebuilt effect/ || failure(msg[j]))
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
