#!/usr/bin/env bash
# The program on each desktop named (default: the whole bench list of desktops.sh), as a new user meets
# it: where its status item lives (its log line), where it changed the screen (a grab without it and
# one with it), whether a click on the item opens the menu (a new top-level window of ours), whether
# the menu takes keys (Down moves its highlight) and closes on a click outside it, and the host's CPU
# with the item in it beside the host's CPU before the program started. Noise plays all along.
#   bench/surfaces/desktop-tray.sh [DESKTOP...]
# The item is clicked on our own window where there is one, else in the middle of what changes on the
# screen while the sound plays (the live picture), or at CLICK_<desktop>="X Y" (dashes as
# underscores) when given. Under XWayland a
# click cannot reach the shell's own bar, so there the host's activation is sent over D-Bus instead
# (Activate at the pointer's place), and the report says so. Grabs and logs go to
# build/desktop-tray (GRABS=folder to change it); they are for looking at, not for the repository.
# Run it as root after a build (cmake --build build). Not a test.
set -euo pipefail
source "$(dirname "$0")/desktops.sh"
desktops=("$@")
for desktop in "${desktops[@]}"; do
  desktop_known "$desktop" || { echo "desktop-tray: no desktop $desktop" >&2; exit 2; }
done
[ ${#desktops[@]} -gt 0 ] || read -r -a desktops <<<"$desktops_all"
desktops_init desktop-tray
binary=$desktops_root/build/app/sonarglow
changes=$desktops_root/build/bench/surfaces/grab_changes
[ -x "$binary" ] && [ -x "$changes" ] || { echo "desktop-tray: build first (cmake --build build)" >&2; exit 2; }
out=${GRABS:-$desktops_root/build/desktop-tray}
mkdir -p "$out"
ticks_per_second=$(getconf CLK_TCK)
settle_seconds=8 # the item's place, the tray's start-up fades, the bar's re-read
window_seconds=10

busy_ticks() { # pids... -> their user+sys ticks, summed
  local pid total=0 ticks
  for pid in "$@"; do
    ticks=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat" 2>/dev/null) || ticks=0
    total=$((total + ${ticks:-0}))
  done
  echo "$total"
}

share() { # seconds pids... -> percent of one core of the pids together over that window
  local seconds=$1 before after
  shift
  before=$(busy_ticks "$@")
  sleep "$seconds"
  after=$(busy_ticks "$@")
  awk -v d=$((after - before)) -v t="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * d / (t * s) }'
}

# Our visible windows, one "ID X Y WIDTH HEIGHT" a line.
our_windows() { # pid
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xdotool getwindowgeometry --shell "$id" | awk -F= -v id="$id" '{ v[$1] = $2 } END { print id, v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }'
  done | sort
}

# The windows of the second list that the first lacks.
new_windows() { # before, after
  comm -13 <(printf '%s\n' "$1" | awk '{ print $1 }' | sort) <(printf '%s\n' "$2" | awk '{ print $1 }' | sort) |
    while read -r id; do [ -n "$id" ] && printf '%s\n' "$2" | awk -v id="$id" '$1 == id'; done
}

# Sends the host's activation over D-Bus to the program's item at the given point.
activate_over_bus() { # pid x y
  dbus-send --session --type=method_call --dest="org.kde.StatusNotifierItem-$1-1" /StatusNotifierItem \
    org.kde.StatusNotifierItem.Activate int32:"$2" int32:"$3"
}

rows=()

run_desktop() { # name
  local desktop=$1 log=$out/$1-program.log
  desktop_up "$desktop" || return 1
  start_audio "$desktop" || return 1
  # Noise whose level swells and falls, so that the item's picture keeps changing.
  sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 600 pinknoise vol 0.5 tremolo 0.7 90
  start_group "$work/$desktop-tone.log" paplay -d desk_sink "$work/tone.wav"
  local hosts
  read -r -a hosts <<<"$(desktop_pids $desktop_hosts | tr '\n' ' ')"
  local host_before host_with
  host_before=$(share "$window_seconds" "${hosts[@]}")
  grab_screen "$out/$desktop-without.png"

  mkdir -p "$XDG_CONFIG_HOME/Quarrytone"
  printf '[app]\nwelcomeAtStartup=false\nwelcomeShown=true\n' >"$XDG_CONFIG_HOME/Quarrytone/sonarglow.conf"
  QT_QPA_PLATFORM=xcb setsid "$binary" >"$log" 2>&1 &
  local program=$!
  groups+=("$program")
  sleep "$settle_seconds"
  local place
  place=$(grep -m 1 'sonarglow: the status item\|sonarglow: .*status-notifier\|sonarglow: .*top bar' "$log" || echo "(no line)")
  grab_screen "$out/$desktop-with.png"
  sleep 1.5
  grab_screen "$out/$desktop-later.png"
  local changed live
  changed=$("$changes" "$out/$desktop-without.png" "$out/$desktop-with.png")
  live=$("$changes" "$out/$desktop-with.png" "$out/$desktop-later.png")
  local ours
  ours=$(our_windows "$program")

  # The click: on our own window where there is one (the strip, an XEmbed icon), else in the middle of
  # what changes while the sound plays (the live picture in its tray cell), else at the left end of
  # what the program changed.
  local override_name=CLICK_${desktop//-/_} x y cx cy cw ch how=click
  if [ -n "${!override_name:-}" ]; then
    read -r x y <<<"${!override_name}"
  elif [ -n "$ours" ]; then
    read -r _ cx cy cw ch <<<"$(printf '%s\n' "$ours" | head -n 1)"
    x=$((cx + cw / 2))
    y=$((cy + ch / 2))
  elif [ "$live" != none ]; then
    read -r cx cy cw ch _ <<<"$live"
    x=$((cx + cw / 2))
    y=$((cy + ch / 2))
  elif [ "$changed" != none ]; then
    read -r cx cy cw ch _ <<<"$changed"
    x=$((cx + ch / 2))
    y=$((cy + ch / 2))
  fi
  local opened=no keys=no closed=no menu=""
  if [ -n "${x:-}" ]; then
    xdotool mousemove "$x" "$y"
    sleep 0.5
    case $desktop in
      gnome-*wayland) how="D-Bus Activate (no click reaches the shell's bar under XWayland)"
        [ -n "$ours" ] && how=click
        if [ "$how" = click ]; then xdotool click 1; else activate_over_bus "$program" "$x" "$y"; fi ;;
      *) xdotool click 1 ;;
    esac
    sleep 2
    menu=$(new_windows "$ours" "$(our_windows "$program")" | head -n 1)
    grab_screen "$out/$desktop-menu.png"
    if [ -n "$menu" ]; then
      opened=yes
      xdotool key Down Down
      sleep 1
      grab_screen "$out/$desktop-keys.png"
      [ "$("$changes" "$out/$desktop-menu.png" "$out/$desktop-keys.png")" != none ] && keys=yes
      # Outside: the middle of the screen's left half, clear of bars and the menu.
      xdotool mousemove 320 400 click 1
      sleep 1.5
      grab_screen "$out/$desktop-closed.png"
      [ -z "$(new_windows "$ours" "$(our_windows "$program")")" ] && closed=yes
    fi
  fi
  host_with=$(share "$window_seconds" "${hosts[@]}")
  local program_share
  program_share=$(share "$window_seconds" "$program")
  kill -TERM "$program" 2>/dev/null || true
  local status=0
  wait "$program" 2>/dev/null || status=$?
  echo "program stopped with status $status" >>"$log"
  cp "$work"/"$desktop"-*.log "$out/" 2>/dev/null || true
  rows+=("$desktop | ${place#sonarglow: } | changed: $changed | our windows: $(printf '%s' "$ours" | tr '\n' ';') |"\
" ${how} at ${x:-?},${y:-?}: menu ${opened}${menu:+ ($menu)} | keys $keys, outside click closes $closed |"\
" host ${host_before} -> ${host_with} % (ours ${program_share} %)")
  desktop_down
  unset xvfb_pid
}

for desktop in "${desktops[@]}"; do
  if ! run_desktop "$desktop"; then
    rows+=("$desktop | did not come up or the run failed")
    desktop_down
  fi
done
echo "grabs and logs in $out"
echo "desktop | where the item lives | changed part of the screen | our windows | click opens menu | keys / outside click | host CPU before -> with the program (ours)"
printf '%s\n' "${rows[@]}"
