/*
 * Records 32-bit float audio from a PulseAudio source and hands each fragment to a reader on
 * libpulse's thread. open() only asks for the connection; onState then wakes waiting threads at
 * each change and reports a failed or terminated stream. onRead passes on what is readable and
 * lets noteFragment watch for silence, which switches between two fragment sizes. close() detaches
 * the callbacks first and can be followed by another open().
 */
#include "platform/audio/PulseRecordStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>

namespace sonarglow {

PulseRecordStream::PulseRecordStream(pa_threaded_mainloop* loop, Reader reader, EndHandler ended, void* context)
    : m_loop(loop)
    , m_reader(reader)
    , m_ended(ended)
    , m_context(context)
{
}

PulseRecordStream::~PulseRecordStream()
{
    close();
}

// Must be called with no stream open, since m_stream is overwritten. True means the request was
// sent, not that the stream is ready.
bool PulseRecordStream::open(pa_context* context, const Target& target)
{
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, quint32(target.rate), quint8(target.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, target.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(context, "sonarglow capture", &spec, &map);
    if (!m_stream)
        return false;
    // Has to be set before connecting; it limits the recording to a single sink input of the
    // monitored sink.
    if (target.monitoredInput)
        pa_stream_set_monitor_stream(m_stream, *target.monitoredInput);
    pa_stream_set_read_callback(m_stream, &PulseRecordStream::onRead, this);
    pa_stream_set_state_callback(m_stream, &PulseRecordStream::onState, this);
    pa_buffer_attr attr;
    attr.maxlength = quint32(-1);
    attr.tlength = quint32(-1);
    attr.prebuf = quint32(-1);
    attr.minreq = quint32(-1);
    // In bytes: 512 frames of 2 channels ask for 4,096. The fields set to -1 leave the choice to
    // the server.
    attr.fragsize = target.fragmentFrames * target.channels * sizeof(float);
    m_fragmentFrames = target.fragmentFrames;
    m_quietFragmentFrames = target.quietFragmentFrames;
    m_rate = target.rate;
    m_channels = target.channels;
    m_silentFrames = 0;
    m_quiet = false;
    // Adjusting the latency lets the server tune the source to the fragment size. Unless the
    // target says otherwise, the stream stays on its source and does not keep an idle source from
    // being suspended.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (target.movable ? 0 : PA_STREAM_DONT_MOVE)
                                         | (target.keepsSourceAwake ? 0 : PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND));
    if (pa_stream_connect_record(m_stream, target.source.constData(), &attr, flags) < 0) {
        close();
        return false;
    }
    return true;
}

// Takes its own reference, so the stream object stays valid for a waiting thread even if close()
// runs meanwhile.
PulseRecordStream::Hold::Hold(const PulseRecordStream& stream)
    : m_stream(stream.m_stream ? pa_stream_ref(stream.m_stream) : nullptr)
{
}

PulseRecordStream::Hold::Hold(Hold&& other) noexcept
    : m_stream(std::exchange(other.m_stream, nullptr))
{
}

PulseRecordStream::Hold::~Hold()
{
    if (m_stream)
        pa_stream_unref(m_stream);
}

bool PulseRecordStream::Hold::isReady() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

bool PulseRecordStream::Hold::hasFailed() const
{
    // A stream still being created is neither ready nor failed.
    return !m_stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
}

void PulseRecordStream::moveTo(unsigned sourceIndex)
{
    if (!m_stream)
        return;
    // The move is not waited for; the unref gives up only this side's handle on the operation.
    if (pa_operation* op = pa_context_move_source_output_by_index(
            pa_stream_get_context(m_stream), pa_stream_get_index(m_stream), sourceIndex, nullptr, nullptr))
        pa_operation_unref(op);
}

void PulseRecordStream::close()
{
    if (!m_stream)
        return;
    // Callbacks run with the main-loop lock held, which the caller holds: none runs now, none follows.
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    // Cleared before disconnecting, so closing from this side is not reported as an end.
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    // Otherwise the first read of the next stream would drop a fragment it never peeked.
    m_holdingFragment = false;
}

void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* self)
{
    auto* record = static_cast<PulseRecordStream*>(self);
    // The last fragment of a burst is dropped only once the next one has arrived: holding it keeps the
    // server's shared-memory segment mapped, instead of mapping and unmapping it per packet.
    if (record->m_holdingFragment) {
        pa_stream_drop(stream);
        record->m_holdingFragment = false;
    }
    // Only what is readable now: a slow reader must not keep the main-loop lock forever.
    std::size_t budget = pa_stream_readable_size(stream);
    // The value -1 is libpulse's error result.
    while (budget != std::size_t(-1) && budget > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes mean nothing to read, and there is nothing to drop. Null data with a size is
        // a hole, which does need dropping.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        record->noteFragment(data, bytes);
        record->m_reader(data, bytes, record->m_context);
        // With 8,192 bytes readable in fragments of 4,096, the first is dropped at once and the
        // second is held until the next call. A hole has no memory to keep mapped, so it is never
        // held.
        budget = bytes >= budget ? 0 : budget - bytes;
        if (budget == 0 && data) {
            record->m_holdingFragment = true;
            return;
        }
        pa_stream_drop(stream);
    }
}

// Asks for the quiet fragment size after one second of unbroken silence, and for the normal one at
// the first non-zero sample. At 48,000 Hz with 512-frame fragments that is the 94th silent one
// (48,128 frames). Holes count as silence, and a quiet size of zero turns this off.
void PulseRecordStream::noteFragment(const void* data, std::size_t bytes)
{
    if (m_quietFragmentFrames == 0)
        return;
    const auto* samples = static_cast<const float*>(data);
    const std::size_t count = bytes / sizeof(float);
    const bool silent = !data || std::all_of(samples, samples + count, [](float s) { return s == 0.0f; });
    if (!silent) {
        m_silentFrames = 0;
        if (m_quiet) {
            m_quiet = false;
            askForFragment(m_fragmentFrames);
        }
        return;
    }
    m_silentFrames += count / m_channels;
    if (!m_quiet && double(m_silentFrames) >= m_rate) {
        m_quiet = true;
        askForFragment(m_quietFragmentFrames);
    }
}

void PulseRecordStream::askForFragment(unsigned frames)
{
    pa_buffer_attr attr;
    attr.maxlength = quint32(-1);
    attr.tlength = quint32(-1);
    attr.prebuf = quint32(-1);
    attr.minreq = quint32(-1);
    attr.fragsize = frames * m_channels * sizeof(float);
    // Runs on libpulse's thread with the lock held, where asking without waiting is allowed.
    if (pa_operation* op = pa_stream_set_buffer_attr(m_stream, &attr, nullptr, nullptr))
        pa_operation_unref(op);
}

// Signals on every change, so that a waiting thread looks at the state again, whether the stream
// became ready or failed.
void PulseRecordStream::onState(pa_stream* stream, void* self)
{
    auto* record = static_cast<PulseRecordStream*>(self);
    pa_threaded_mainloop_signal(record->m_loop, 0);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        record->m_ended(record->m_context);
}

} // namespace sonarglow
