#!/usr/bin/env bash
# CPU share of the running program in the strip, from /proc/<pid>/stat (user + system ticks) over a
# steady-state window, start-up excluded: first while a tone plays, then in silence once the frame
# clock has stopped at rest. Run it inside the harness (display and audio server):
#   scripts/in-harness bench/surfaces/cpu-share.sh build/app/sonarglow [seconds]
# Extra environment (QT_SCALE_FACTOR=2, SONARGLOW_FAKE_AUDIO=1, ...) is passed on to the program.
set -euo pipefail
binary=${1:?path of the sonarglow binary}
seconds=${2:-20}
ticks_per_second=$(getconf CLK_TCK)
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

busy_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

share() { # pid seconds -> percent of one core
  local before after
  before=$(busy_ticks "$1")
  sleep "$2"
  after=$(busy_ticks "$1")
  awk -v d=$((after - before)) -v t="$ticks_per_second" -v s="$2" 'BEGIN { printf "%.2f", 100 * d / (t * s) }'
}

sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 600 sine 1000 vol 0.5
paplay "$work/tone.wav" &
tone=$!
pids+=($tone)
sleep 1

# Preferences of the run's own, so no welcome window follows the splash (its fire would be measured too).
mkdir -p "$work/config/Quarrytone"
printf '[app]\nwelcomeAtStartup=false\n' >"$work/config/Quarrytone/sonarglow.conf"
XDG_CONFIG_HOME="$work/config" "$binary" --viz bars >"$work/log" 2>&1 &
app=$!
pids+=($app)
sleep 5
echo "playing: $(share "$app" "$seconds") % of one core over ${seconds} s (QT_SCALE_FACTOR=${QT_SCALE_FACTOR:-1})"

kill "$tone"
wait "$tone" 2>/dev/null || true
# The analysis notices the silence and the clock stops after five frames at rest.
sleep 5
echo "silent:  $(share "$app" "$seconds") % of one core over ${seconds} s"
