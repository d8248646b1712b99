/*
 * Hands out the process-wide clock: the installed one, else a steady clock made on first use. The
 * release store and acquire load let a thread that sees a replacement see it fully made.
 */
#include "platform/audio/AudioClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace sonarglow {

namespace {

class SteadyAudioClock final : public AudioClock {
public:
    qint64 elapsedMs() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Counts from an arbitrary start, so only differences between two readings mean anything.
        return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::atomic<AudioClock*> installedClock{nullptr};

} // namespace

AudioClock::~AudioClock() = default;

AudioClock* AudioClock::instance()
{
    static SteadyAudioClock steady;
    AudioClock* clock = installedClock.load(std::memory_order_acquire);
    return clock ? clock : &steady;
}

void AudioClock::setInstance(AudioClock* clock)
{
    installedClock.store(clock, std::memory_order_release);
}

} // namespace sonarglow
