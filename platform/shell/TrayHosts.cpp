#include "platform/shell/TrayHosts.h"

#include <array>

namespace sonarglow {

namespace {

struct TrayHost {
    const char* watcherProcess; // the watcher owner's process name, as /proc/<pid>/comm gives it
    int changesPerSecond;
    bool readsIconFiles;
};

// Rates that keep the host's share plus ours within the strip's cost in a top bar. Plasma: measured at
// some 3 % of a core for plasmashell at one change a second and 10 % at ten, as much again for kwin.
constexpr int unknownHostRate = 1;
constexpr std::array trayHosts{
    TrayHost{"kded5", 2, false},
    TrayHost{"plasmashell", 2, false},
    TrayHost{"indicator-appli", unknownHostRate, true}, // indicator-application-service, cut to 15
};

const TrayHost* find(const QString& watcherProcess)
{
    for (const TrayHost& host : trayHosts) {
        if (watcherProcess == QLatin1String(host.watcherProcess))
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
