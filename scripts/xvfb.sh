# Starts a private Xvfb on a free display and stops it by its own PID; sourced.
# OSV_XVFB_SCREEN sets its screen (default 1280x1024x24).
OSV_XVFB_PID=""
osv_start_xvfb() {
  local n
  for n in $(seq 90 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${OSV_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
    OSV_XVFB_PID=$!
    local tries=0
    while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $tries -lt 100 ]; do
      kill -0 "$OSV_XVFB_PID" 2>/dev/null || break
      sleep 0.1; tries=$((tries + 1))
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$OSV_XVFB_PID" 2>/dev/null || true
    OSV_XVFB_PID=""
  done
  echo "error: could not start Xvfb on any display from :90 to :199" >&2
  return 1
}
osv_stop_xvfb() {
  if [ -n "$OSV_XVFB_PID" ]; then
    kill "$OSV_XVFB_PID" 2>/dev/null || true
    wait "$OSV_XVFB_PID" 2>/dev/null || true
    OSV_XVFB_PID=""
  fi
}
