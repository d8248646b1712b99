# Headless harness shared by scripts/test and scripts/run: isolated XDG folders, a private Xvfb
# display and a private PulseAudio server with a null sink. Source it, then call the start_* functions;
# harness_stop (installed as an EXIT trap) stops everything that was started, by its own pid.

HARNESS_PIDS=()
HARNESS_DIR=""

harness_stop() {
  local pid
  for pid in "${HARNESS_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${HARNESS_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  HARNESS_PIDS=()
  [ -n "$HARNESS_DIR" ] && rm -rf "$HARNESS_DIR"
  HARNESS_DIR=""
}

# The harness's own temporary folder (logs, sockets); made once.
harness_make_dir() {
  [ -n "$HARNESS_DIR" ] && return 0
  HARNESS_DIR=$(mktemp -d /tmp/sonarglow-harness.XXXXXX)
}

# A temporary home for runtime, cache and config state, so nothing touches the user's own. The system
# bus address points at a socket path in the harness folder where no bus listens, so no test reads the
# host's bus; tests that need one start their own dbus-daemon.
start_isolated_dirs() {
  harness_make_dir
  mkdir -p "$HARNESS_DIR"/{runtime,cache,config,data,home}
  chmod 700 "$HARNESS_DIR/runtime"
  export XDG_RUNTIME_DIR="$HARNESS_DIR/runtime"
  export XDG_CACHE_HOME="$HARNESS_DIR/cache"
  export XDG_CONFIG_HOME="$HARNESS_DIR/config"
  export XDG_DATA_HOME="$HARNESS_DIR/data"
  export HOME="$HARNESS_DIR/home"
  unset DBUS_SESSION_BUS_ADDRESS
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$HARNESS_DIR/system-bus-socket"
}

# Xvfb on a display number it picks itself (-displayfd), so parallel harnesses never collide.
start_xvfb() {
  harness_make_dir
  local fdfile="$HARNESS_DIR/xvfb.display"
  # -noreset: the root's properties stay when the last client leaves.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fdfile" >"$HARNESS_DIR/xvfb.log" 2>&1 &
  HARNESS_PIDS+=($!)
  local i
  for i in $(seq 1 200); do
    if [ -s "$fdfile" ]; then
      export DISPLAY=":$(head -n 1 "$fdfile")"
      if xdpyinfo >/dev/null 2>&1; then
        # The top 24 pixels are reserved, as a top panel under mutter reserves them, so that the status
        # item has a top bar to live in. Qt does not read this per-monitor work area, so other windows
        # keep the whole display; tests of other desktops run displays of their own.
        xprop -root -f _GTK_WORKAREAS_D0 32c -set _GTK_WORKAREAS_D0 "0, 24, 1280, 776"
        return 0
      fi
    fi
    sleep 0.05
  done
  echo "harness: Xvfb did not come up" >&2
  cat "$HARNESS_DIR/xvfb.log" >&2
  return 1
}

# A private PulseAudio server with the null sink "ci_sink" (its pid in PULSE_PID), a silent default
# microphone "ci_mic" at 44100 Hz, and a keeper recorder on the sink's monitor so the sink runs with short
# blocks from the start; HARNESS_KEEPER=0 leaves the keeper out, for measurements that must be the only
# recorder on the sink.
start_pulseaudio() {
  harness_make_dir
  export PULSE_RUNTIME_PATH="$HARNESS_DIR/pulse"
  mkdir -p "$PULSE_RUNTIME_PATH"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --enable-memfd=no \
    --load="module-null-sink sink_name=ci_sink rate=48000" \
    --load="module-null-source source_name=ci_mic rate=44100" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native" \
    >"$HARNESS_DIR/pulse.log" 2>&1 &
  HARNESS_PIDS+=($!)
  export PULSE_PID=$!
  local i
  for i in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "harness: the PulseAudio server did not come up" >&2
    cat "$HARNESS_DIR/pulse.log" >&2
    return 1
  fi
  pactl set-default-source ci_mic
  [ "${HARNESS_KEEPER:-1}" = 0 ] && return 0
  parec -d ci_sink.monitor --latency-msec=10 >/dev/null 2>&1 &
  HARNESS_PIDS+=($!)
  sleep 2.2
}
