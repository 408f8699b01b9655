# Environment of every Wine run of this project; sourced by wine-run.sh, test.sh and run.sh.
# Expects WINEPREFIX to be set by the caller. Boots the prefix once (a lock keeps parallel
# test processes from booting it twice) and gives DirectSound a device on machines without
# a sound card.
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: their install dialogs would wait forever on a headless display.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINELOADER=/usr/lib/wine/wine64

osv_alsa_null() {
  # Wine's DirectSound fails with E_INVALIDARG when ALSA has no device. On a machine without
  # sound cards and without a sound configuration of its own, point ALSA at a configuration
  # that reads the system's and then makes the default device a null sink. A real sound
  # set-up (cards present, ~/.asoundrc, /etc/asound.conf or ALSA_CONFIG_PATH) is left alone.
  if [ -n "${ALSA_CONFIG_PATH:-}" ] || [ -e "$HOME/.asoundrc" ] || [ -e /etc/asound.conf ]; then
    return
  fi
  if [ -r /proc/asound/cards ] && ! grep -q 'no soundcards' /proc/asound/cards; then
    return
  fi
  local conf="$WINEPREFIX.asound.conf"
  if [ ! -f "$conf" ]; then
    mkdir -p "$(dirname "$conf")"
    printf '</usr/share/alsa/alsa.conf>\npcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$conf.tmp"
    mv "$conf.tmp" "$conf"
  fi
  export ALSA_CONFIG_PATH="$conf"
}

osv_boot_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.booted" ]; then
      /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w
      [ -f "$WINEPREFIX/system.reg" ] || { echo "error: booting the Wine prefix $WINEPREFIX failed" >&2; exit 1; }
      touch "$WINEPREFIX/.booted"
    fi
    # No test program sends usage analytics out: the switch is on in the test prefix, and the
    # analytics tests lift it only for their own cases.
    if [ ! -f "$WINEPREFIX/.analytics-off" ]; then
      /usr/lib/wine/wine64 reg add 'HKLM\Software\Tavrenik' /v DisableAnalytics /t REG_SZ /d 1 /f >/dev/null 2>&1 &&
        /usr/lib/wine/wineserver -w && touch "$WINEPREFIX/.analytics-off"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Keeps one wineserver alive for a whole run and starts Wine's service processes now, with
# no standard streams: started by a test instead, they would inherit its output pipe and
# CTest would wait for them until the time-out.
osv_start_wineserver() {
  /usr/lib/wine/wineserver -p
  /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Holds the default desktop for the rest of the run with tests/TestKit/DesktopKeeper.cpp, started
# here, outside every test's job object (the run's `wineserver -k` ends it), and returns once it
# holds it: $1 is the keeper's program, $2 a file for what it prints.
osv_keep_desktop() {
  local i
  : >"$2"
  /usr/lib/wine/wine64 "$1" </dev/null >"$2" 2>&1 &
  for i in $(seq 5400); do
    grep -q '^desktop kept' "$2" && return 0
    kill -0 $! 2>/dev/null || break
    sleep 0.1
  done
  echo "error: the desktop keeper did not take the desktop: $(cat "$2")" >&2
  return 1
}

osv_alsa_null
