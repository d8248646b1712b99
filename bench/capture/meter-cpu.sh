#!/usr/bin/env bash
# The capture's CPU next to cava's with 0 and 8 applications playing (see meter_cpu.py), in one headless
# harness with no other recorder on the sink. Kept out of scripts/test; run it by hand on a build:
#   bench/capture/meter-cpu.sh [build folder] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
source "$root/scripts/lib/harness.sh"
trap harness_stop EXIT
start_isolated_dirs
HARNESS_KEEPER=0 start_pulseaudio
echo "meter-cpu: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), cava $(dpkg-query -W -f '${Version}' cava)"
python3 "$here/meter_cpu.py" "$build/app/sonarglow" "$@"
