/*
 * Gathers the sound of several record streams and hands it to one function at a steady period.
 * Each stream appends to its tap's buffer, and a timer passes all buffers on in tap order and
 * empties them; both run on libpulse's thread, so they cannot overlap. start opens the streams and
 * beginPeriods starts the timer, which lets a caller wait for openStreams in between.
 */
#include "platform/audio/PulseTapAssembly.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>

namespace sonarglow {

namespace {

constexpr unsigned kChannels = PulseRecordStream::kChannels;
constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
// Multiplying first in 64 bits keeps the precision: 480 frames at 48000 Hz would give 10000
// microseconds.
constexpr quint64 kPeriodUs = quint64(PulseTapAssembly::kPeriodFrames) * 1000000 / quint64(PulseTapAssembly::kRate);

} // namespace

// One tap: its stream and the newest frames of the running period.
struct PulseTapAssembly::Staged {
    explicit Staged(pa_threaded_mainloop* loop)
        : stream(loop, &Staged::append, &Staged::end, this)
    {
    }

    // Pulse thread, lock held: a tap whose stream ended (its input went away) only has a null buffer.
    static void end(void* self) { static_cast<Staged*>(self)->ended = true; }

    // Pulse thread, lock held: keeps the newest kPeriodFrames frames of what arrives; a hole is silence.
    static void append(const void* data, std::size_t bytes, void* self)
    {
        auto* staged = static_cast<Staged*>(self);
        const std::size_t incoming = bytes / kFrameBytes;
        const std::size_t keep = std::min<std::size_t>(incoming, kPeriodFrames);
        const std::size_t skip = incoming - keep;
        // With room for 480 frames, 300 held and 250 arriving, 230 stay and the oldest 70 are
        // pushed out. If 600 arrive, the first 120 are skipped and none of the held ones stay.
        const std::size_t stay = std::min<std::size_t>(staged->frames, kPeriodFrames - keep);
        float* samples = staged->samples.data();
        if (stay < staged->frames)
            std::memmove(samples, samples + (staged->frames - stay) * kChannels, stay * kFrameBytes);
        float* end = samples + stay * kChannels;
        if (data)
            std::memcpy(end, static_cast<const char*>(data) + skip * kFrameBytes, keep * kFrameBytes);
        else
            std::fill(end, end + keep * kChannels, 0.0f);
        staged->frames = stay + keep;
    }

    PulseRecordStream stream;
    // Sized once, so append allocates nothing and the pointer given out by tick stays valid.
    std::vector<float> samples = std::vector<float>(std::size_t(kPeriodFrames) * kChannels);
    std::size_t frames = 0;
    bool corked = false;
    bool ended = false;
};

PulseTapAssembly::PulseTapAssembly(pa_threaded_mainloop* loop, AudioIoFunction function, void* context)
    : m_loop(loop)
    , m_function(function)
    , m_context(context)
{
}

PulseTapAssembly::~PulseTapAssembly()
{
    stop();
}

void PulseTapAssembly::start(pa_context* context, const std::vector<Tap>& taps)
{
    stop();
    m_pulseContext = context;
    m_taps.clear();
    for (const Tap& tap : taps) {
        // The stream's callbacks keep the address of the Staged, so it lives on the heap and does
        // not move when m_taps grows.
        auto staged = std::make_unique<Staged>(m_loop);
        staged->corked = tap.corked;
        // A tap that cannot be opened keeps its place, so buffer i belongs to tap i.
        staged->ended = tap.target.source.isEmpty() || !staged->stream.open(context, tap.target);
        m_taps.push_back(std::move(staged));
    }
    m_buffers.assign(m_taps.size(), AudioBuffer{kChannels, 0, nullptr});
    m_running = true;
}

void PulseTapAssembly::beginPeriods()
{
    if (!m_running || m_timer)
        return;
    m_deadlineUs = pa_rtclock_now() + kPeriodUs;
    m_timer = pa_context_rttime_new(m_pulseContext, m_deadlineUs, &PulseTapAssembly::onTick, this);
}

QList<const PulseRecordStream*> PulseTapAssembly::openStreams() const
{
    QList<const PulseRecordStream*> streams;
    for (const auto& tap : m_taps) {
        if (tap->stream.isOpen())
            streams.append(&tap->stream);
    }
    return streams;
}

void PulseTapAssembly::reopen(std::size_t tap, pa_context* context, const PulseRecordStream::Target& target)
{
    if (tap >= m_taps.size() || !isRunning())
        return;
    Staged& staged = *m_taps[tap];
    staged.stream.close();
    // Frames of the previous source must not run into those of the new one.
    staged.frames = 0;
    staged.ended = target.source.isEmpty() || !staged.stream.open(context, target);
}

// The stream stays open and goes on filling; tick just hides its buffer.
void PulseTapAssembly::setCorked(std::size_t tap, bool corked)
{
    if (tap < m_taps.size())
        m_taps[tap]->corked = corked;
}

void PulseTapAssembly::stop()
{
    // The timer goes before the streams, so no tick follows.
    if (m_timer) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_timer);
        m_timer = nullptr;
    }
    for (const auto& tap : m_taps)
        tap->stream.close();
    m_pulseContext = nullptr;
    m_running = false;
}

void PulseTapAssembly::onTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<PulseTapAssembly*>(self)->tick();
}

// Pulse thread, lock held.
void PulseTapAssembly::tick()
{
    for (std::size_t i = 0; i < m_taps.size(); ++i) {
        Staged& tap = *m_taps[i];
        // A delivering tap without new frames has a valid pointer and 0 bytes; an ended or corked
        // one has null.
        const bool delivering = tap.stream.isOpen() && !tap.ended && !tap.corked;
        m_buffers[i] = AudioBuffer{kChannels, delivering ? quint32(tap.frames * kFrameBytes) : 0,
                                   delivering ? tap.samples.data() : nullptr};
    }
    const AudioBufferList input{quint32(m_buffers.size()), m_buffers.data()};
    AudioBufferList output{0, nullptr};
    m_function(&input, &output, m_context);
    // Corked taps are emptied too, so no old sound appears when they resume.
    for (const auto& tap : m_taps)
        tap->frames = 0;
    // The next period starts where this one was due, so late ticks do not drift; after a long stall the
    // schedule starts afresh.
    m_deadlineUs += kPeriodUs;
    const quint64 now = pa_rtclock_now();
    // With a 10000 period due at 100000, a tick at 101000 sets 110000. A tick at 125000 finds
    // 120000 already past and sets 135000.
    if (m_deadlineUs + kPeriodUs < now)
        m_deadlineUs = now + kPeriodUs;
    // The time event fires once per setting, so it is armed again here.
    pa_context_rttime_restart(m_pulseContext, m_timer, m_deadlineUs);
}

} // namespace sonarglow
