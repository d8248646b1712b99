#!/usr/bin/env bash
# What a status-notifier tray host spends on an item whose icon changes 1, 2, 5, 10 and 30 times a
# second, and on a still one, beside cava's CPU in the same run (see tray_host_cpu.py), on each desktop
# named (default: every desktop of the bench list that hosts a status-notifier tray):
#   bench/surfaces/tray-host-cpu.sh [DESKTOP...] [-- extra arguments of tray_host_cpu.py, e.g. --rounds 5]
# Run it as root after a build (cmake --build build). Not a test.
set -euo pipefail
source "$(dirname "$0")/desktops.sh"
desktops=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  desktop_known "$1" || { echo "tray-host-cpu: no desktop $1" >&2; exit 2; }
  desktops+=("$1")
  shift
done
[ "${1:-}" = -- ] && shift
[ ${#desktops[@]} -gt 0 ] || desktops=(plasma xfce-top lxqt-top gnome-appindicator-x11 gnome-appindicator-wayland)
desktops_init tray-host-cpu
churn=$desktops_root/build/bench/surfaces/tray_icon_churn
[ -x "$churn" ] || { echo "tray-host-cpu: build first (cmake --build build)" >&2; exit 2; }
echo "tray-host-cpu: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), cava $(dpkg-query -W -f '${Version}' cava)"
for desktop in "${desktops[@]}"; do
  desktop_up "$desktop"
  start_audio "$desktop"
  sni_host_registered || { echo "tray-host-cpu: $desktop hosts no status-notifier tray" >&2; exit 1; }
  sessions=$(IFS=,; echo "${groups[*]}")
  python3 "$desktops_root/bench/surfaces/tray_host_cpu.py" "$churn" --desktop "$desktop" --hosts "$desktop_hosts" \
    --sessions "$sessions" --xserver "${xvfb_pid:-0}" --audio "$audio_pid" "$@"
  desktop_down
  unset xvfb_pid
done
