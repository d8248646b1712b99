#pragma once

#include <QString>

class QDBusConnection;

namespace sonarglow {

// The power profile that power-profiles-daemon has in force, read over D-Bus.
class PowerProfiles {
public:
    // How long each of the daemon's names is given to answer.
    static constexpr int kTimeoutMs = 250;

    // The ActiveProfile of the daemon under its current name, else under its older one; empty when
    // neither answers with a text within `timeoutMs` each (no bus, no daemon, another type). Blocks the
    // calling thread for at most twice the time-out.
    static QString activeProfile(const QDBusConnection& bus, int timeoutMs = kTimeoutMs);
};

} // namespace sonarglow
