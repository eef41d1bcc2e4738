# Gives windows a display: the caller's own when it has one, otherwise a private Xvfb.
_xvfb_pid=
start_display_if_needed() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n
  for n in $(seq 50 99); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  _xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "display: Xvfb did not start" >&2
  return 1
}
stop_display() {
  [ -n "$_xvfb_pid" ] && kill "$_xvfb_pid" 2>/dev/null
  _xvfb_pid=
}
