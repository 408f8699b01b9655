# Starts a private Xvfb on a free display and stops it by its own PID; sourced.
# OSV_XVFB_SCREEN sets its screen (default 1280x1024x24).
OSV_XVFB_PID=""
osv_start_xvfb() {
  local n tries owner
  for n in $(seq 90 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${OSV_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
    OSV_XVFB_PID=$!
    # Runs started at the same moment try the same free number. The server that takes the lock
    # file first writes its PID there and serves the number; the others give up and end. The
    # number is ours only once the lock names our server and its socket is there: a socket alone
    # may be the other run's server, which goes away with that run and takes our programs' X
    # connection with it.
    tries=0
    while kill -0 "$OSV_XVFB_PID" 2>/dev/null && [ $tries -lt 100 ]; do
      owner="$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock" || true)"
      if [ "$owner" = "$OSV_XVFB_PID" ] && [ -e "/tmp/.X11-unix/X$n" ]; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1; tries=$((tries + 1))
    done
    kill "$OSV_XVFB_PID" 2>/dev/null || true
    wait "$OSV_XVFB_PID" 2>/dev/null || true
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
