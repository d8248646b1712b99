#pragma once

#include "capture/AudioSource.h"
#include "platform/audio/AudioHardware.h"

#include <QList>
#include <QString>

namespace sonarglow {

// What the capture side knows of the machine: the audio-producing processes and the output devices.
// Safe to call from the main thread and the meter thread at once; each name cache has its own lock.
class AudioProcessProbe {
public:
    using ProcessNameLookup = QString (*)(qint64 pid, const QString& applicationKey);
    using ApplicationNameLookup = QString (*)(const QString& key);

    // Every process object except this program's own, in the hardware's order. Null hardware means the
    // process-wide instance.
    static QList<AudioProcess> listProcesses(AudioHardware* hardware = nullptr);
    // Devices with output channels, a uid and a name: the default output first, then by name.
    static QList<AudioDevice> listOutputDevices(AudioHardware* hardware = nullptr);
    // As above, with the status of reading the device list (kAudioNoServer: no sound server answered).
    static QList<AudioDevice> listOutputDevices(AudioHardware* hardware, AudioStatus* status);
    // The display name of the application with this key; empty when there is none.
    static QString appNameForBundleId(const QString& bundleId);

    // Replaces the name lookups (tests) and empties both caches; null restores the desktop's lookups.
    static void setNameLookups(ProcessNameLookup byPid, ApplicationNameLookup byKey);
};

} // namespace sonarglow
