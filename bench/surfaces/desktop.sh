#!/usr/bin/env bash
# Brings up one desktop of the bench list (see desktops.sh) on its own display and session bus, runs a
# command in it (DISPLAY, the buses and the XDG folders set; a private audio server with the sink
# desk_sink), then stops everything it started; without a command it only reports what the desktop
# offers: a status-notifier tray and its watcher's owner, a grab in the grab folder.
#   bench/surfaces/desktop.sh DESKTOP [COMMAND...]
# Run it as root after a build (cmake --build build). Not a test.
set -euo pipefail
source "$(dirname "$0")/desktops.sh"
desktop=${1:?which desktop: one of gnome-x11 gnome-wayland gnome-appindicator-x11 gnome-appindicator-wayland plasma xfce-top xfce-bottom lxqt-top}
shift
desktop_known "$desktop" || { echo "desktop: no desktop $desktop" >&2; exit 2; }
desktops_init desktop
desktop_up "$desktop"
start_audio "$desktop"
if [ $# -gt 0 ]; then
  status=0
  "$@" || status=$?
  exit $status
fi
out=$desktops_root/build/desktop-grabs
mkdir -p "$out"
grab_screen "$out/$desktop.png"
host=no
sni_host_registered && host=yes
echo "$desktop: display $DISPLAY; status-notifier host: $host (watcher: $(sni_watcher_owner || echo none)); grab $out/$desktop.png"
