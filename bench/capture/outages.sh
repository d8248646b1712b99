#!/usr/bin/env bash
# The capture's outages on another sound server: the program test's cases (away for 3 s and for 20 s,
# started 5 s after the program, the chosen sink unloaded and loaded again) run against PipeWire
# (pipewire, pipewire-pulse and wireplumber, from scripts/install-deps --bench) or, with "pulseaudio",
# against PulseAudio as in CI; then the program's wake-ups a second while it waits for a sound server
# beside the strip's at rest (see waiting_wakeups.py). Kept out of scripts/test; run it by hand:
#   bench/capture/outages.sh [build folder] [pipewire|pulseaudio] [extra arguments of waiting_wakeups.py]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
server=${2:-pipewire}
shift $(( $# > 2 ? 2 : $# ))
source "$root/scripts/lib/harness.sh"
trap harness_stop EXIT
start_isolated_dirs
start_xvfb
echo "outages: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), server $server" \
  "$(dpkg-query -W -f '${Version}' "$server" 2>/dev/null || true)"
SONARGLOW_TEST_SOUND_SERVER=$server SONARGLOW_BINARY="$build/app/sonarglow" \
  "$build/tests/capture/tst_capturecomesback"
HARNESS_KEEPER=0 start_pulseaudio
python3 "$here/waiting_wakeups.py" "$build/app/sonarglow" "$@"
