#pragma once

#include <QString>

namespace sonarglow {

// What a status-notifier host costs and reads, told apart by the process that owns the watcher. Every
// change of the icon makes the host fetch the picture and repaint its panel, so a tray is sent only a few
// changes a second; an unknown host gets the lowest rate.
class TrayHosts {
public:
    // The most icon changes a second sent to the host.
    static int changesPerSecond(const QString& watcherProcess);
    // Whether the host shows icons only from files, never the pictures sent over the bus.
    static bool readsIconFiles(const QString& watcherProcess);
};

} // namespace sonarglow
