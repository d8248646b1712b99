# Shell functions of the desktop benches: each desktop runs on an X display of its own (Xvfb, or the
# XWayland of a headless GNOME Shell), with a private session bus, another private bus as its system
# bus, private XDG folders and, for the shells, /run/systemd hidden so that they do not look for logind.
# Source it, call desktops_init once, then desktop_up NAME; desktop_down stops everything the desktop
# started, each process group by its own id. Run as root (the shells need a private mount namespace).
#
# Desktops: gnome-x11, gnome-wayland (GNOME Shell 43, the accessibility indicator always shown),
# gnome-appindicator-x11, gnome-appindicator-wayland (the same with the AppIndicator extension),
# plasma (KDE Plasma 5.27, its default layout), xfce-top, xfce-bottom (xfce4-panel, Xfce's default
# panel at the top or the bottom, openbox as the window manager), lxqt-top (lxqt-panel, its stock
# plugins, at the top, under openbox).

desktops_all="gnome-x11 gnome-wayland gnome-appindicator-x11 gnome-appindicator-wayland plasma xfce-top xfce-bottom lxqt-top"

desktops_init() { # script name
  desktops_script=$1
  desktops_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  [ "$(id -u)" -eq 0 ] || { echo "$desktops_script: run it as root (the shells need a private mount namespace)" >&2; exit 2; }
  "$desktops_root/scripts/install-deps" --bench
  work=$(mktemp -d /tmp/sonarglow-desktop.XXXXXX)
  groups=() # process groups started here; each is stopped whole, since desktops start helpers of their own
  trap desktops_cleanup EXIT
}

desktops_cleanup() {
  stop_groups
  rm -rf "$work"
}

desktop_known() { # name: true for a desktop of the list above
  case " $desktops_all " in *" $1 "*) return 0 ;; esac
  return 1
}

stop_groups() {
  local group
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  sleep 1
  for group in "${groups[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
  for group in "${groups[@]}"; do wait "$group" 2>/dev/null || true; done
  groups=()
}

# Starts a command in a process group and session of its own (a background job of a script leads
# none, so setsid keeps the pid) and records the group.
start_group() { # log, command...
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 &
  groups+=($!)
  last_group=$!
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
    cat >"$work/$1.conf" <<CONF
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
CONF
    start_group "$work/$1.log" dbus-daemon --config-file="$work/$1.conf" --nofork --nopidfile
  fi
  wait_for 10 test -S "$socket" || { echo "$desktops_script: the $1 bus did not start" >&2; return 1; }
  bus_address=unix:path=$socket
}

# Private XDG folders and both buses for one desktop run.
start_session() { # name
  local home=$work/$1
  mkdir -p "$home"/{runtime,home,config,cache,data}
  chmod 700 "$home/runtime"
  export XDG_RUNTIME_DIR=$home/runtime HOME=$home/home XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP KDE_FULL_SESSION KDE_SESSION_VERSION XDG_SESSION_TYPE
  start_bus "$1-session" session
  export DBUS_SESSION_BUS_ADDRESS=$bus_address
  start_bus "$1-system" system
  export DBUS_SYSTEM_BUS_ADDRESS=$bus_address
}

start_xvfb() { # name
  start_group "$work/$1-xvfb.log" sh -c 'exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$0"' \
    "$work/$1-display"
  xvfb_pid=$last_group
  wait_for 10 test -s "$work/$1-display" || { echo "$desktops_script: Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(head -n 1 "$work/$1-display")
  wait_for 10 xdpyinfo || { echo "$desktops_script: Xvfb does not answer" >&2; return 1; }
  share_environment
}

# Services the session bus starts later (kactivitymanagerd, kglobalaccel, xfconfd, dconf) see the
# display and the desktop's variables.
share_environment() {
  dbus-update-activation-environment --all >/dev/null 2>&1 ||
    { echo "$desktops_script: the session bus does not take the environment" >&2; return 1; }
}

# A private audio server with the null sink desk_sink and a silent microphone desk_mic, as in the
# tests' harness; its pid in audio_pid.
start_audio() { # name
  export PULSE_RUNTIME_PATH=$work/$1-pulse
  mkdir -p "$PULSE_RUNTIME_PATH"
  export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
  start_group "$work/$1-pulse.log" pulseaudio --daemonize=no --exit-idle-time=-1 -n --enable-memfd=no \
    --load="module-null-sink sink_name=desk_sink rate=48000" \
    --load="module-null-source source_name=desk_mic rate=44100" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native"
  audio_pid=$last_group
  wait_for 10 pactl info || { echo "$desktops_script: the audio server did not start" >&2; return 1; }
  pactl set-default-sink desk_sink
  pactl set-default-source desk_mic
}

# Whether a status-notifier host is registered with the watcher on the session bus.
sni_host_registered() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q 'boolean true'
}

# The session bus name that owns the watcher, and its process's name.
sni_watcher_owner() {
  local pid
  pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
    string:org.kde.StatusNotifierWatcher 2>/dev/null | awk '/uint32/ { print $2 }')
  [ -n "$pid" ] && cat "/proc/$pid/comm" 2>/dev/null
}

# The pids of the processes of the desktop's sessions whose names are given.
desktop_pids() { # comm names...
  local sids
  sids=$(IFS=,; echo "${groups[*]}")
  ps -e -o pid=,sid=,comm= | awk -v sids="$sids" -v names="$*" '
    BEGIN { n = split(sids, s, ","); for (i = 1; i <= n; ++i) want[s[i]] = 1
            m = split(names, c, " "); for (i = 1; i <= m; ++i) name[c[i]] = 1 }
    want[$2] && name[$3] { print $1 }'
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

# GNOME Shell 43 in mode x11 or wayland (headless, its XWayland as DISPLAY); with_indicators=1 enables
# the AppIndicator extension, accessibility=1 always shows the accessibility indicator.
start_gnome() { # name, x11|wayland, with_indicators, accessibility
  local name=$1 mode=$2
  if [ "$3" = 1 ]; then
    gsettings set org.gnome.shell enabled-extensions "['ubuntu-appindicators@ubuntu.com']"
    gsettings set org.gnome.shell disable-user-extensions false
  fi
  [ "$4" = 1 ] && gsettings set org.gnome.desktop.a11y always-show-universal-access-status true
  local hide_logind='mount -t tmpfs tmpfs /run/systemd && exec "$0" "$@"'
  if [ "$mode" = x11 ]; then
    start_xvfb "$name"
    start_group "$work/$name-shell.log" unshare --mount sh -c "$hide_logind" gnome-shell --x11 --sm-disable
  else
    start_group "$work/$name-shell.log" unshare --mount sh -c "$hide_logind" \
      gnome-shell --wayland --headless --virtual-monitor 1280x800 --sm-disable
    wait_for 60 grep -q "Using public X11 display" "$work/$name-shell.log" ||
      { echo "$desktops_script: the Wayland shell started no XWayland" >&2; tail "$work/$name-shell.log" >&2; return 1; }
    export DISPLAY
    DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/$name-shell.log" | head -n 1)
    export XAUTHORITY
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
    share_environment
  fi
  wait_for 60 shell_property get OverviewActive ||
    { echo "$desktops_script: the $mode shell did not come up" >&2; tail "$work/$name-shell.log" >&2; return 1; }
  leave_overview || { echo "$desktops_script: the $mode shell stays in its overview" >&2; return 1; }
  if [ "$3" = 1 ]; then
    wait_for 30 indicator_extension_enabled ||
      { echo "$desktops_script: the AppIndicator extension is not enabled" >&2; return 1; }
    wait_for 30 sni_host_registered ||
      { echo "$desktops_script: the AppIndicator extension hosts no status-notifier tray" >&2; return 1; }
  fi
  desktop_hosts="gnome-shell Xwayland"
}

# Whether the shell runs Debian's AppIndicator extension (its state 1: enabled). Asked of the shell
# itself, since gnome-extensions needs the extensions app, a recommended package.
indicator_extension_enabled() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.GetExtensionInfo ubuntu-appindicators@ubuntu.com | grep -q "'state': <1.0>"
}

# KDE Plasma 5.27 in its default layout (a fresh profile: one panel at the bottom with the tray and
# the clock), under kwin, which Plasma needs for the points it passes with clicks.
start_plasma() { # name
  export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 XDG_SESSION_TYPE=x11
  start_xvfb "$1"
  start_group "$work/$1-kwin.log" kwin_x11
  wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "$desktops_script: kwin did not start" >&2; return 1; }
  start_group "$work/$1-kded.log" kded5
  wait_for 30 sni_watcher_owner || { echo "$desktops_script: kded5 owns no status-notifier watcher" >&2; return 1; }
  start_group "$work/$1-plasmashell.log" plasmashell --no-respawn
  start_group "$work/$1-xembedsniproxy.log" xembedsniproxy
  wait_for 90 sni_host_registered || { echo "$desktops_script: plasmashell hosts no status-notifier tray" >&2; return 1; }
  wait_for 60 panel_window_shown || { echo "$desktops_script: Plasma shows no panel" >&2; return 1; }
  sleep 5 # the panel's start-up animations
  desktop_hosts="plasmashell kwin_x11 kded5 xembedsniproxy"
}

# A dock window of a panel is mapped (_NET_WM_WINDOW_TYPE_DOCK).
panel_window_shown() {
  local id
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DOCK && return 0
  done
  return 1
}

start_openbox() { # name
  start_group "$work/$1-openbox.log" openbox --config-file /etc/xdg/openbox/rc.xml
  wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "$desktops_script: openbox did not start" >&2; return 1; }
}

# Xfce's default panel (its systray plugin is a status-notifier watcher and host and an XEmbed tray),
# written before the panel starts so that it does not ask which layout to use.
start_xfce() { # name, top|bottom
  export XDG_CURRENT_DESKTOP=XFCE
  start_xvfb "$1"
  start_openbox "$1"
  local position="p=6;x=0;y=0"
  [ "$2" = bottom ] && position="p=8;x=640;y=786"
  mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  sed "s/p=6;x=0;y=0/$position/" /etc/xdg/xfce4/panel/default.xml \
    >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
  start_group "$work/$1-panel.log" xfce4-panel
  wait_for 60 sni_host_registered || { echo "$desktops_script: xfce4-panel hosts no status-notifier tray" >&2; return 1; }
  wait_for 30 panel_window_shown || { echo "$desktops_script: xfce4-panel shows no panel" >&2; return 1; }
  sleep 3
  desktop_hosts="panel-6-systray xfce4-panel xfconfd openbox"
}

# LXQt's panel with its stock plugins (status notifier and XEmbed tray among them), at the top.
start_lxqt() { # name, top|bottom
  export XDG_CURRENT_DESKTOP=LXQt
  start_xvfb "$1"
  start_openbox "$1"
  local position=Top
  [ "$2" = bottom ] && position=Bottom
  mkdir -p "$XDG_CONFIG_HOME/lxqt"
  sed "s/^position=Bottom/position=$position/" /usr/share/lxqt/panel.conf >"$XDG_CONFIG_HOME/lxqt/panel.conf"
  start_group "$work/$1-panel.log" lxqt-panel
  wait_for 60 sni_host_registered || { echo "$desktops_script: lxqt-panel hosts no status-notifier tray" >&2; return 1; }
  wait_for 30 panel_window_shown || { echo "$desktops_script: lxqt-panel shows no panel" >&2; return 1; }
  sleep 3
  desktop_hosts="lxqt-panel openbox"
}

# Brings up one desktop of the list; desktop_hosts names its processes (the tray host first).
desktop_up() { # name
  start_session "$1"
  case $1 in
    gnome-x11) start_gnome "$1" x11 0 1 ;;
    gnome-wayland) start_gnome "$1" wayland 0 1 ;;
    gnome-appindicator-x11) start_gnome "$1" x11 1 0 ;;
    gnome-appindicator-wayland) start_gnome "$1" wayland 1 0 ;;
    plasma) start_plasma "$1" ;;
    xfce-top) start_xfce "$1" top ;;
    xfce-bottom) start_xfce "$1" bottom ;;
    lxqt-top) start_lxqt "$1" top ;;
    *) echo "$desktops_script: no desktop $1 (one of: $desktops_all)" >&2; return 2 ;;
  esac
}

# A grab of the whole screen; the shell's own tool under GNOME (it sees the shell's Wayland surfaces).
grab_screen() { # file
  case ${desktop_hosts%% *} in
    gnome-shell) gnome-screenshot -f "$1" ;;
    *) "$desktops_root/build/bench/surfaces/screen_grab" "$1" ;;
  esac
}

desktop_down() {
  stop_groups
}
