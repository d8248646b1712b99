#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/PulseRecordStream.h"

#include <QList>

#include <memory>
#include <vector>

struct pa_context;
struct pa_mainloop_api;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace sonarglow {

// The IO of an aggregate of process taps: one record stream per tap (the monitor stream of its sink
// input, float32 stereo at kRate), and a timer on libpulse's thread that calls the procedure once per
// period of kPeriodFrames with one buffer per tap, in the aggregate's order. A tap's buffer holds the
// frames it delivered in that period (at most kPeriodFrames, the newest kept), or is null while its input
// is corked or its stream is not running. Every call into it runs with the main-loop lock held; so does
// the procedure, which must not call into the layer, take locks or allocate.
class PulseTapAssembly {
public:
    static constexpr double kRate = 16000;
    // About 85 ms: what 4,096 frames at 48 kHz last, the period a level meter's decay is made for.
    static constexpr quint32 kPeriodFrames = 1365;

    struct Tap {
        PulseRecordStream::Target target;
        bool corked = false;
    };

    PulseTapAssembly(pa_threaded_mainloop* loop, AudioIoFunction function, void* context);
    ~PulseTapAssembly();
    PulseTapAssembly(const PulseTapAssembly&) = delete;
    PulseTapAssembly& operator=(const PulseTapAssembly&) = delete;

    // Opens a stream per tap (one that cannot be opened only leaves its buffer null); every buffer is
    // allocated here. The procedure is not called before beginPeriods().
    void start(pa_context* context, const std::vector<Tap>& taps);
    // Starts the period timer, once the streams were waited for: a start that fails meanwhile never
    // calls the procedure.
    void beginPeriods();
    bool isRunning() const { return m_running; }
    // The taps' streams that are open, to wait on until they are ready.
    QList<const PulseRecordStream*> openStreams() const;
    // Opens tap i's stream anew on another target (its input moved to another sink).
    void reopen(std::size_t tap, pa_context* context, const PulseRecordStream::Target& target);
    void setCorked(std::size_t tap, bool corked);
    // Closes every stream and stops the timer: no procedure call runs now (the lock is held) and none
    // follows.
    void stop();

private:
    struct Staged;

    static void onTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self);
    void tick();

    pa_threaded_mainloop* m_loop;
    AudioIoFunction m_function;
    void* m_context;
    pa_context* m_pulseContext = nullptr;
    std::vector<std::unique_ptr<Staged>> m_taps;
    std::vector<AudioBuffer> m_buffers;
    bool m_running = false;
    pa_time_event* m_timer = nullptr;
    quint64 m_deadlineUs = 0;
};

} // namespace sonarglow
