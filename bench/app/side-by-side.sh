#!/usr/bin/env bash
# The program's strip next to cava (Debian's console visualiser) in one headless harness with no other
# recorder on the sink: CPU ratios, per-thread shares, resident memory and latencies (see
# side_by_side.py). Kept out of scripts/test; run it by hand on a build with benchmarks:
#   bench/app/side-by-side.sh [build folder] [extra arguments of side_by_side.py, e.g. --rounds 5]
# Environment given to it (LP_NUM_THREADS=..., QT_XCB_NO_MITSHM=1, ...) reaches the program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
source "$root/scripts/lib/harness.sh"
trap harness_stop EXIT
start_isolated_dirs
start_xvfb
HARNESS_KEEPER=0 start_pulseaudio
echo "side-by-side: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), cava $(dpkg-query -W -f '${Version}' cava)"
python3 "$here/side_by_side.py" "$build/app/sonarglow" "$build/bench/app/latency_probe" "$@"
