#pragma once

#include "platform/audio/AudioHardware.h"

namespace sonarglow {

// What one object of an audio hardware answers when its properties are read: the system object's lists
// and defaults, a process, a tap, or a device (an aggregate answers as a device does). Each hardware form
// fills one from its own state and answers every read through readAudioObjectProperty, so both answer
// alike.
struct AudioObjectRecord {
    enum class Kind { System, Process, Tap, Device, Aggregate };
    Kind kind = Kind::Device;
    // the system object
    QList<AudioObjectId> processes;
    QList<AudioObjectId> taps;
    QList<AudioObjectId> devices;
    AudioObjectId defaultOutput = 0;
    AudioObjectId defaultInput = 0;
    // (and the sound server's name and version in `name`, when known)
    // a process
    qint64 pid = 0;
    QString bundleId;
    bool runningOutput = false;
    // a tap or a device
    QString uid;
    // a tap
    AudioTapDescription tap;
    AudioStreamFormat format{48000, 2};
    // a device
    QString name;
    double rate = 48000;
    QList<quint32> inputBuffers;
    QList<quint32> outputBuffers;
    quint32 frameSize = 512;
    bool alive = true;
};

// Answers one property read: kAudioUnknownProperty when objects of that kind have no such property in
// that scope (a stream configuration has no global scope). value must not be null.
AudioStatus readAudioObjectProperty(const AudioObjectRecord& object, AudioPropertyAddress address,
                                    AudioPropertyValue* value);

} // namespace sonarglow
