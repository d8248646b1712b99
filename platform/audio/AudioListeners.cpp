/*
 * Keeps property listeners in a table under one mutex and turns each announced change into queued
 * calls on the thread of m_context. A queued call carries only the listener's id and looks it up
 * again when it runs.
 */
#include "platform/audio/AudioListeners.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace sonarglow {

AudioListeners::AudioListeners()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        m_context.moveToThread(application->thread());
}

AudioListenerId AudioListeners::add(AudioObjectId object, AudioPropertyAddress address,
                                    AudioPropertyListener function)
{
    std::lock_guard lock(m_mutex);
    // Counting starts at 1, so 0 is never a listener's id.
    const AudioListenerId id = m_nextId++;
    m_listeners.insert(id, Listener{object, address, std::move(function)});
    return id;
}

bool AudioListeners::remove(AudioObjectId object, AudioPropertyAddress address, AudioListenerId id)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_listeners.constFind(id);
    // An id alone is not enough: with a different object, property or scope the listener stays.
    if (found == m_listeners.constEnd() || found->object != object || !(found->address == address))
        return false;
    m_listeners.erase(found);
    return true;
}

void AudioListeners::notify(AudioObjectId object, AudioProperty property)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it) {
        if (it->object != object || it->address.property != property)
            continue;
        const AudioListenerId id = it.key();
        // Looked up again on the application's thread, so a removed listener is never called.
        QMetaObject::invokeMethod(
            &m_context,
            [this, id] {
                AudioPropertyListener function;
                {
                    std::lock_guard lock(m_mutex);
                    const auto found = m_listeners.constFind(id);
                    if (found == m_listeners.constEnd())
                        return;
                    // Copied out so that the mutex is free during the call; the listener may then
                    // add or remove listeners, itself included, without deadlock.
                    function = found->function;
                }
                function();
            },
            Qt::QueuedConnection);
    }
}

int AudioListeners::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_listeners.size());
}

void AudioListeners::clear()
{
    std::lock_guard lock(m_mutex);
    m_listeners.clear();
}

} // namespace sonarglow
