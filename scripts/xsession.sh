# Sourced by run.sh and screenshot.sh: the editor in a private Xvfb, driven
# with real X input. The editor polls its input once per frame, so a button
# is held for 0.1 s; keys are held only briefly, or the server's auto-repeat
# would press them again.

XS_DISPLAY=""
XS_XVFB_PID=""
XS_EDITOR_PID=""
XS_EDITOR_STATUS=""

# Starts Xvfb 640x480x16 on the first free display number from 90 on.
xs_start_xvfb() {
  local n pid i
  for n in $(seq 90 189); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    # -noreset: the server would otherwise reset as each probe client leaves,
    # dropping an editor that connects at that moment.
    Xvfb ":$n" -screen 0 640x480x16 -nolisten tcp -noreset >/dev/null 2>&1 &
    pid=$!
    for i in $(seq 50); do
      if DISPLAY=":$n" xdotool getmouselocation >/dev/null 2>&1; then
        XS_DISPLAY=":$n"
        XS_XVFB_PID=$pid
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "no free display for Xvfb" >&2
  return 1
}

# xs_start_editor BINARY DIR LOG: the editor in DIR on the private display,
# output to LOG, killed by timeout after two minutes whatever happens.
xs_start_editor() {
  local binary=$1 dir=$2 log=$3 i
  (cd "$dir" && DISPLAY=$XS_DISPLAY exec timeout -k 5 120 "$binary") >"$log" 2>&1 &
  XS_EDITOR_PID=$!
  # Ready when its window exists; then a moment for the first frames.
  for i in $(seq 100); do
    if DISPLAY=$XS_DISPLAY xdotool search --name '^quorvik$' >/dev/null 2>&1; then
      sleep 0.5
      return 0
    fi
    kill -0 "$XS_EDITOR_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "the editor did not open its window; it said:" >&2
  cat "$log" >&2
  return 1
}

xs_move() { DISPLAY=$XS_DISPLAY xdotool mousemove "$1" "$2"; sleep 0.2; }

xs_click() {
  local button=${3:-1}
  DISPLAY=$XS_DISPLAY xdotool mousemove "$1" "$2"
  sleep 0.1
  DISPLAY=$XS_DISPLAY xdotool mousedown "$button"
  sleep 0.1
  DISPLAY=$XS_DISPLAY xdotool mouseup "$button"
  sleep 0.2
}

xs_key() {
  DISPLAY=$XS_DISPLAY xdotool keydown "$1"
  sleep 0.05
  DISPLAY=$XS_DISPLAY xdotool keyup "$1"
  sleep 0.25
}

xs_screenshot() {
  DISPLAY=$XS_DISPLAY xwd -root -silent | convert xwd:- "png:$1"
}

# Escape, then wait up to ten seconds for the editor to end (it takes a
# second or two to leave graphics mode). Its exit status goes to
# XS_EDITOR_STATUS.
xs_quit_editor() {
  local i status=0
  DISPLAY=$XS_DISPLAY xdotool keydown Escape
  sleep 0.1
  DISPLAY=$XS_DISPLAY xdotool keyup Escape
  for i in $(seq 100); do
    kill -0 "$XS_EDITOR_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$XS_EDITOR_PID" 2>/dev/null; then
    echo "the editor did not end on Escape; stopping it" >&2
    kill "$XS_EDITOR_PID" 2>/dev/null || true
  fi
  wait "$XS_EDITOR_PID" || status=$?
  XS_EDITOR_PID=""
  XS_EDITOR_STATUS=$status
}

# Stops whatever of the session still runs; safe to call twice (EXIT trap).
xs_cleanup() {
  if [[ -n "$XS_EDITOR_PID" ]]; then
    kill "$XS_EDITOR_PID" 2>/dev/null || true
    wait "$XS_EDITOR_PID" 2>/dev/null || true
    XS_EDITOR_PID=""
  fi
  if [[ -n "$XS_XVFB_PID" ]]; then
    kill "$XS_XVFB_PID" 2>/dev/null || true
    wait "$XS_XVFB_PID" 2>/dev/null || true
    XS_XVFB_PID=""
  fi
}
