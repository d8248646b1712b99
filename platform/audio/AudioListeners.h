#pragma once

#include "platform/audio/AudioHardware.h"

#include <QHash>
#include <QObject>

#include <mutex>

namespace sonarglow {

// The property listeners of one audio hardware: ids that are never reused, removal only with the object and
// address a listener was added for, and delivery on the application's thread (the making thread when
// there is no application yet), where a listener removed after its change was announced is not called.
// Changes may be announced from any thread.
class AudioListeners {
public:
    AudioListeners();

    AudioListenerId add(AudioObjectId object, AudioPropertyAddress address, AudioPropertyListener function);
    // False when no listener of that id was added for that object and address.
    bool remove(AudioObjectId object, AudioPropertyAddress address, AudioListenerId id);
    // Queues a call of every listener to `property` of `object`, in any scope.
    void notify(AudioObjectId object, AudioProperty property);
    int count() const;
    void clear();

private:
    struct Listener {
        AudioObjectId object = 0;
        AudioPropertyAddress address;
        AudioPropertyListener function;
    };

    mutable std::mutex m_mutex;
    QObject m_context;
    QHash<AudioListenerId, Listener> m_listeners;
    AudioListenerId m_nextId = 1;
};

} // namespace sonarglow
