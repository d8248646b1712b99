#!/usr/bin/env bash
# The strip on GNOME Shell 43, Debian 12's desktop, in its X11 session and in its Wayland session (the
# strip through XWayland). In each mode the screen is grabbed without the program and with it, once
# more than the 600 ms reachability check and one re-read of the bar have passed; then the shell's
# volume indicator comes (an audio server starts) and both grabs are taken again. Each pair must be
# identical right of the strip's right edge: the shell's own indicators stay as they were.
#   bench/surfaces/gnome-shell-strip.sh [x11|wayland|both] [folder for the grabs]
# Run it as root, after a build (cmake --build build): the shell gets a private session bus, another
# private bus as its system bus, and /run/systemd hidden by a tmpfs in a private mount namespace, so
# that it does not look for logind. It installs the bench-only packages itself (scripts/install-deps
# --bench). Not a test: the shell is heavy. As root the shell shows a "privileged user" notice below
# its bar, left of the strip, outside the compared part.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
modes=${1:-both}
out=${2:-$root/build/gnome-grabs}
binary=$root/build/app/sonarglow
compare=$root/build/bench/surfaces/grab_compare
strip_name=com.quarrytone.sonarglow.status
settle_seconds=5 # > 0.6 s check + 3 s re-read period, with room for the shell to redraw

[ "$(id -u)" -eq 0 ] || { echo "gnome-shell-strip: run it as root (the shell needs a private mount namespace)" >&2; exit 2; }
case $modes in x11 | wayland | both) ;; *) echo "gnome-shell-strip: the mode is x11, wayland or both" >&2; exit 2 ;; esac
"$root/scripts/install-deps" --bench
[ -x "$binary" ] && [ -x "$compare" ] || { echo "gnome-shell-strip: build first (cmake --build build)" >&2; exit 2; }
mkdir -p "$out"

work=$(mktemp -d /tmp/sonarglow-gnome.XXXXXX)
groups=() # process groups started here; each is stopped whole, since the shell starts helpers of its own
stop_groups() {
  local group
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  sleep 1
  for group in "${groups[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
  for group in "${groups[@]}"; do wait "$group" 2>/dev/null || true; done
  groups=()
}
cleanup() {
  stop_groups
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a command in a process group of its own (a background job of a script leads none, so setsid
# keeps the pid) and records the group.
start_group() { # log, command...
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 &
  groups+=($!)
}

wait_for() { # seconds, command...: true once the command succeeds
  local seconds=$1 i
  shift
  for i in $(seq 1 $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# A bus of our own on a socket in the work folder; the session bus may start services, the system bus
# none. Its address goes into bus_address.
start_bus() { # name, session|system
  local socket=$work/$1.socket
  if [ "$2" = session ]; then
    start_group "$work/$1.log" dbus-daemon --session --nofork --nopidfile --address="unix:path=$socket"
  else
    cat >"$work/$1.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    start_group "$work/$1.log" dbus-daemon --config-file="$work/$1.conf" --nofork --nopidfile
  fi
  wait_for 10 test -S "$socket" || { echo "gnome-shell-strip: the $1 bus did not start" >&2; return 1; }
  bus_address=unix:path=$socket
}

shell_property() { # get NAME | set NAME VALUE
  if [ "$1" = get ]; then
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.freedesktop.DBus.Properties.Get org.gnome.Shell "$2"
  else
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.freedesktop.DBus.Properties.Set org.gnome.Shell "$2" "$3"
  fi
}

# The shell starts in its overview, and may enter it once more as its start-up animation ends; the
# desktop is what users see once they leave it. True once the shell says twice in a row that it is out.
leave_overview() {
  local i out=0
  for i in $(seq 1 30); do
    if shell_property get OverviewActive | grep -q false; then
      out=$((out + 1))
      [ "$out" -ge 2 ] && return 0
    else
      out=0
      shell_property set OverviewActive '<false>' >/dev/null
    fi
    sleep 1
  done
  return 1
}

# The strip's mapped window as "X Y WIDTH HEIGHT", empty when it is not on the screen.
strip_geometry() {
  local id
  id=$(xdotool search --onlyvisible --name "$strip_name" 2>/dev/null | head -n 1) || true
  [ -n "$id" ] || return 0
  xdotool getwindowgeometry --shell "$id" | awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }'
}

# The top offset of the primary display's work area: the shell's bar.
bar_thickness() {
  xprop -root _GTK_WORKAREAS_D0 2>/dev/null | awk -F'[=,]' '/CARDINAL/ { gsub(/ /, "", $3); print $3 }'
}

results=()

# Compares the pair of grabs NAME-without and NAME-with right of the strip's right edge (all of them
# when the strip is not on the screen) and records the verdict.
judge() { # mode, name, strip geometry
  local mode=$1 name=$2 geometry=$3 right=0 verdict
  if [ -n "$geometry" ]; then
    read -r x y width height <<<"$geometry"
    right=$((x + width))
  fi
  if verdict=$("$compare" "$out/$mode-$name-without.png" "$out/$mode-$name-with.png" "$right" "$thickness"); then
    verdict="PASS, $verdict"
  else
    verdict="FAIL, $verdict"
  fi
  results+=("$mode, $name: bar $thickness px; strip ${geometry:-not shown}; $verdict")
}

start_program() { # mode
  XDG_CONFIG_HOME=$work/program-config QT_QPA_PLATFORM=xcb SONARGLOW_FAKE_AUDIO=1 \
    "$binary" >"$out/$1-program.log" 2>&1 &
  program_pid=$!
}

stop_program() {
  [ -n "${program_pid:-}" ] || return 0
  kill -TERM "$program_pid" 2>/dev/null || true
  local status=0
  wait "$program_pid" || status=$?
  echo "program stopped with status $status" >>"$out/$1-program.log"
  program_pid=
}

run_mode() { # x11|wayland
  local mode=$1
  local home=$work/$mode
  mkdir -p "$home"/{runtime,home,config,cache,data}
  chmod 700 "$home/runtime"
  export XDG_RUNTIME_DIR=$home/runtime HOME=$home/home XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
  start_bus "$mode-session" session
  export DBUS_SESSION_BUS_ADDRESS=$bus_address
  start_bus "$mode-system" system
  export DBUS_SYSTEM_BUS_ADDRESS=$bus_address

  local hide_logind='mount -t tmpfs tmpfs /run/systemd && exec "$0" "$@"'
  if [ "$mode" = x11 ]; then
    start_group "$work/x11-xvfb.log" sh -c 'exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$0"' \
      "$work/x11-display"
    wait_for 10 test -s "$work/x11-display" || { echo "gnome-shell-strip: Xvfb did not start" >&2; return 1; }
    export DISPLAY=:$(head -n 1 "$work/x11-display")
    start_group "$work/x11-shell.log" unshare --mount sh -c "$hide_logind" gnome-shell --x11 --sm-disable
  else
    start_group "$work/wayland-shell.log" unshare --mount sh -c "$hide_logind" \
      gnome-shell --wayland --headless --virtual-monitor 1280x800 --sm-disable
    wait_for 60 grep -q "Using public X11 display" "$work/wayland-shell.log" ||
      { echo "gnome-shell-strip: the Wayland shell started no XWayland" >&2; tail "$work/wayland-shell.log" >&2; return 1; }
    export DISPLAY
    DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/wayland-shell.log" | head -n 1)
    export XAUTHORITY
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
  fi
  wait_for 60 shell_property get OverviewActive ||
    { echo "gnome-shell-strip: the $mode shell did not come up" >&2; tail "$work/$mode-shell.log" >&2; return 1; }
  leave_overview || { echo "gnome-shell-strip: the $mode shell stays in its overview" >&2; return 1; }
  thickness=$(bar_thickness)

  # The desktop as it is, then with the strip.
  gnome-screenshot -f "$out/$mode-plain-without.png"
  start_program "$mode"
  sleep "$settle_seconds"
  gnome-screenshot -f "$out/$mode-plain-with.png"
  judge "$mode" plain "$(strip_geometry)"

  # An indicator that comes later: the shell shows its volume menu once an audio server answers. The
  # strip's last place is compared with the desktop once the program has gone.
  start_group "$work/$mode-pulse.log" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=gnome_sink" --load="module-native-protocol-unix auth-anonymous=1"
  sleep "$settle_seconds"
  gnome-screenshot -f "$out/$mode-volume-with.png"
  local geometry
  geometry=$(strip_geometry)
  stop_program "$mode"
  sleep 2
  gnome-screenshot -f "$out/$mode-volume-without.png"
  judge "$mode" volume "$geometry"
  cp "$work/$mode-shell.log" "$out/$mode-shell.log"
  stop_groups
}

[ "$modes" = wayland ] || run_mode x11
[ "$modes" = x11 ] || run_mode wayland

echo "grabs and logs in $out"
status=0
for line in "${results[@]}"; do
  echo "$line"
  case $line in *"FAIL,"*) status=1 ;; esac
done
exit $status
