#pragma once

#include <QtGlobal>

namespace sonarglow {

// The monotonic clock and sleep that capture uses while it waits for hardware; tests install a
// simulated one so that waits take no real time.
class AudioClock {
public:
    virtual ~AudioClock();
    virtual qint64 elapsedMs() = 0;
    virtual void sleepMs(int ms) = 0;

    // The process-wide clock: the steady clock unless a test installed another.
    static AudioClock* instance();
    // Installs the clock that instance() returns from now on (not owned; null restores the default).
    static void setInstance(AudioClock* clock);
};

} // namespace sonarglow
