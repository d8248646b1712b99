#pragma once

#include "app/MenuItem.h"
#include "capture/AudioSource.h"

#include <QList>
#include <QString>

namespace sonarglow {

// Everything the menu shows, gathered from the controller's state when the menu is about to open. The
// menu itself is a pure function of this record, so every entry and condition can be checked without a
// running program.
struct MenuModel {
    QList<AudioDevice> devices;
    QString sourceUid;
    QList<AudioProcess> processes;
    QString activeViz;
    QString gradientId;
    bool gpuLooksAvailable = false; // the looks that need the GPU can draw here
    bool notchAvailable = false;
    bool notchInUse = false;
    bool barObscured = false;
    bool compact = false;
    bool notchAutoHide = false;
    bool inputEnabled = false;
    int captureRetries = 0;
    bool hasUpdater = false;
    bool canCheckForUpdates = false;
    bool loginItemSupported = false;
    bool loginItemEnabled = false;
    bool welcomeAtStartup = false;
    bool hasAnalytics = false;
    bool analyticsEnabled = false;

    // The whole menu, in order.
    QList<MenuItem> build() const;
    // The named, audible processes, loudest first; equal levels in locale-aware order of their names.
    static QList<AudioProcess> playing(const QList<AudioProcess>& processes);
};

} // namespace sonarglow
