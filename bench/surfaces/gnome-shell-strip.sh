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
source "$(dirname "$0")/desktops.sh"
modes=${1:-both}
case $modes in x11 | wayland | both) ;; *) echo "gnome-shell-strip: the mode is x11, wayland or both" >&2; exit 2 ;; esac
desktops_init gnome-shell-strip
root=$desktops_root
out=${2:-$root/build/gnome-grabs}
binary=$root/build/app/sonarglow
compare=$root/build/bench/surfaces/grab_compare
strip_name=com.quarrytone.sonarglow.status
settle_seconds=5 # > 0.6 s check + 3 s re-read period, with room for the shell to redraw

[ -x "$binary" ] && [ -x "$compare" ] || { echo "gnome-shell-strip: build first (cmake --build build)" >&2; exit 2; }
mkdir -p "$out"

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
  start_session "$mode"
  start_gnome "$mode" "$mode" 0 0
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
