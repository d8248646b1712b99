/*
 * Turns a snapshot of the program's state into the list of entries a presenter shows. The build
 * walks the sections from top to bottom, appending to one list, and uses the process filter for
 * the applications now playing. Entries that act carry a text id, some with a prefix such as
 * "source:" before a value. Nothing is written back to the record: ticks, details and greyed
 * entries are derived afresh on each call.
 */
#include "app/MenuModel.h"

#include "visualisers/Looks.h"
#include "visualisers/Palette.h"

#include <algorithm>

namespace sonarglow {

QList<AudioProcess> MenuModel::playing(const QList<AudioProcess>& processes)
{
    QList<AudioProcess> result;
    for (const AudioProcess& process : processes) {
        if (!process.name.isEmpty() && process.audible)
            result.append(process);
    }
    // Levels are compared exactly, so names decide only between identical values: -12.0 comes
    // before -12.5 whatever the names. Processes equal in both keep their incoming order.
    std::stable_sort(result.begin(), result.end(), [](const AudioProcess& a, const AudioProcess& b) {
        if (a.levelDb != b.levelDb)
            return a.levelDb > b.levelDb;
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return result;
}

QList<MenuItem> MenuModel::build() const
{
    QList<MenuItem> menu;

    // Source.
    QString sourceName = QStringLiteral("All system audio");
    // An empty uid stands for the system-wide source, so this id ends right after the colon and
    // the entry is ticked when no device is chosen.
    QList<MenuItem> sources{MenuItem::action(QStringLiteral("All system audio"), QStringLiteral("source:"),
                                             sourceUid.isEmpty())};
    if (!devices.isEmpty())
        sources.append(MenuItem::separator());
    for (const AudioDevice& device : devices) {
        // The second test keeps a device without a uid from lending its name to the submenu while
        // the system-wide source is chosen.
        if (device.uid == sourceUid && !sourceUid.isEmpty())
            sourceName = device.name;
        sources.append(MenuItem::action(device.name, QStringLiteral("source:") + device.uid,
                                        device.uid == sourceUid,
                                        device.isDefault ? QStringLiteral("output") : QString()));
    }
    menu.append(MenuItem::submenu(QStringLiteral("Source"), sources, sourceName));

    // Playing.
    const QList<AudioProcess> nowPlaying = playing(processes);
    // Left out when nothing plays, so the submenu is never empty; its detail is the number of
    // rows, "3" for three processes.
    if (!nowPlaying.isEmpty()) {
        QList<MenuItem> entries;
        for (const AudioProcess& process : nowPlaying) {
            MenuItem entry = MenuItem::action(process.name, QString(), false, QStringLiteral("playing"));
            // These rows only inform: they have no id to send back, so they are disabled as well.
            entry.enabled = false;
            entry.iconBundleId = process.bundleId;
            entries.append(entry);
        }
        menu.append(MenuItem::submenu(QStringLiteral("Playing"), entries, QString::number(nowPlaying.size())));
    }
    menu.append(MenuItem::separator());

    // Appearance.
    QList<MenuItem> appearance;
    for (const Palette::Preset& preset : Palette::presets())
        appearance.append(MenuItem::action(preset.label, QStringLiteral("gradient:") + preset.id,
                                           preset.id == gradientId));
    appearance.append(MenuItem::separator());
    for (const Look& look : Looks::all()) {
        if (look.needsGpu && !gpuLooksAvailable)
            continue;
        // Addresses are compared here, so the loop must bind each look by reference; a copy would
        // never match the fallback, and an empty choice would then leave no look ticked.
        const bool active = activeViz == look.id || (&look == &Looks::fallback() && activeViz.isEmpty());
        appearance.append(MenuItem::action(look.title, QStringLiteral("viz:") + look.id, active));
    }
    appearance.append(MenuItem::separator());
    appearance.append(MenuItem::action(QStringLiteral("Compact strip"), QStringLiteral("toggle-compact"), compact));
    if (notchAvailable)
        appearance.append(MenuItem::action(QStringLiteral("Draw in the notch"), QStringLiteral("toggle-notch"),
                                           notchInUse,
                                           barObscured ? QStringLiteral("status item hidden") : QString()));
    // Tied to the notch being in use, not merely available, so the entry goes away when drawing
    // there is switched off.
    if (notchInUse)
        appearance.append(MenuItem::action(QStringLiteral("Hide notch panel when silent"),
                                           QStringLiteral("toggle-auto-hide"), notchAutoHide));
    menu.append(MenuItem::submenu(QStringLiteral("Appearance"), appearance));

    menu.append(MenuItem::action(QStringLiteral("Include microphone input"), QStringLiteral("toggle-input"),
                                 inputEnabled));
    menu.append(MenuItem::separator());
    menu.append(MenuItem::action(QStringLiteral("System Audio Access\u2026"), QStringLiteral("request-permission")));
    // Absent at 0 or 1 retries, offered from the second on.
    if (captureRetries >= 2)
        menu.append(MenuItem::action(QStringLiteral("Restart sonarglow"), QStringLiteral("restart")));
    menu.append(MenuItem::separator());
    menu.append(MenuItem::action(QStringLiteral("Settings\u2026"), QStringLiteral("settings")));
    menu.append(MenuItem::action(QStringLiteral("Show Splash"), QStringLiteral("show-splash")));
    if (hasUpdater) {
        MenuItem updates = MenuItem::action(QStringLiteral("Check for Updates\u2026"),
                                            QStringLiteral("check-for-updates"));
        // When no check can be made now the entry stays in place, greyed; with no updater it is
        // absent.
        updates.enabled = canCheckForUpdates;
        menu.append(updates);
    }
    menu.append(MenuItem::action(QStringLiteral("Welcome to sonarglow\u2026"), QStringLiteral("welcome")));
    menu.append(MenuItem::separator());
    if (loginItemSupported)
        menu.append(MenuItem::action(QStringLiteral("Open at Login"), QStringLiteral("toggle-login"),
                                     loginItemEnabled));
    menu.append(MenuItem::action(QStringLiteral("Show Welcome at Startup"),
                                 QStringLiteral("toggle-welcome-at-startup"), welcomeAtStartup));
    if (hasAnalytics)
        menu.append(MenuItem::action(QStringLiteral("Send Anonymous Usage Data"),
                                     QStringLiteral("toggle-analytics"), analyticsEnabled));
    menu.append(MenuItem::separator());
    menu.append(MenuItem::action(QStringLiteral("Quit sonarglow"), QStringLiteral("quit")));
    return menu;
}

} // namespace sonarglow
