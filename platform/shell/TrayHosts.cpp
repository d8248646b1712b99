#include "platform/shell/TrayHosts.h"

#include <array>

namespace sonarglow {

namespace {

struct TrayHost {
    // The watcher owner's process name, as /proc/<pid>/comm gives it; a '*' stands for any run of
    // characters (Xfce's tray runs as "panel-<plugin id>-systray").
    const char* watcherProcess;
    int changesPerSecond;
    bool readsIconFiles;
};

// Rates that keep the host's added share plus ours within what the strip costs in a top bar (ours and
// the sound server's, 2.2 times cava's with its server's), measured with a 32 px item on software GL:
// ours in a tray leaves room for about 0.7 % of a core. Plasma adds 3.9 % (plasmashell and kwin) at one
// change a second and 13 % at ten, more than that room at any rate, so it gets the lowest; GNOME Shell
// with the AppIndicator extension adds 0.6 % at one (X11; 1.2 % on Wayland) and 1.3 % at two; Xfce's
// and LXQt's panels add about 0.1 % per change a second, 0.4-0.5 % at five and 0.9-1.0 % at ten.
constexpr int unknownHostRate = 1;
constexpr std::array trayHosts{
    TrayHost{"kded5", 1, false},
    TrayHost{"plasmashell", 1, false},
    TrayHost{"gnome-shell", 1, false},
    TrayHost{"panel-*-systray", 5, false},
    TrayHost{"xfce4-panel", 5, false},
    TrayHost{"lxqt-panel", 5, false},
    TrayHost{"indicator-appli", unknownHostRate, true}, // indicator-application-service, cut to 15
};

bool matches(const QString& watcherProcess, QLatin1String pattern)
{
    const qsizetype star = pattern.indexOf(QLatin1Char('*'));
    if (star < 0)
        return watcherProcess == pattern;
    const QLatin1String head = pattern.left(star);
    const QLatin1String tail = pattern.sliced(star + 1);
    return watcherProcess.size() > head.size() + tail.size() && watcherProcess.startsWith(head)
        && watcherProcess.endsWith(tail);
}

const TrayHost* find(const QString& watcherProcess)
{
    for (const TrayHost& host : trayHosts) {
        if (matches(watcherProcess, QLatin1String(host.watcherProcess)))
            return &host;
    }
    return nullptr;
}

} // namespace

int TrayHosts::changesPerSecond(const QString& watcherProcess)
{
    const TrayHost* host = find(watcherProcess);
    return host ? host->changesPerSecond : unknownHostRate;
}

bool TrayHosts::readsIconFiles(const QString& watcherProcess)
{
    const TrayHost* host = find(watcherProcess);
    return host && host->readsIconFiles;
}

} // namespace sonarglow
