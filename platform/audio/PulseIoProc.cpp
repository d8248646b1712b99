/*
 * Feeds one IO procedure from either a single record stream or an assembly of taps, the choice
 * being fixed at construction. The single stream hands its fragments to forward, which cuts them
 * into blocks and calls the procedure on the spot; its end arrives in ended, which sets a flag and
 * tells the observer. That flag outlives the stream and is cleared only by a later start.
 */
#include "platform/audio/PulseIoProc.h"

#include "platform/audio/PulseServer.h"

#include <algorithm>

namespace sonarglow {

namespace {

constexpr int kStreamTimeoutMs = 3000;

} // namespace

PulseIoProc::PulseIoProc(pa_threaded_mainloop* loop, PulseServer& server, Observer& observer, AudioObjectId device,
                         AudioIoFunction function, void* context, bool assembled)
    : m_server(server)
    , m_observer(observer)
    , m_device(device)
    , m_function(function)
    , m_context(context)
    , m_stream(loop, &PulseIoProc::forward, &PulseIoProc::ended, this)
    , m_assembly(assembled ? std::make_unique<PulseTapAssembly>(loop, function, context) : nullptr)
{
}

void PulseIoProc::forward(const void* data, std::size_t bytes, void* self)
{
    auto* proc = static_cast<PulseIoProc*>(self);
    const std::size_t frameBytes = proc->m_channels * sizeof(float);
    const std::size_t blockBytes = std::size_t(proc->m_blockFrames) * frameBytes;
    // With 2 channels and 512 frames a block is 4,096 bytes, so 10,004 bytes go out as 4,096,
    // 4,096 and 1,808; the last 4 bytes are no whole frame and are left out. The block size must
    // not be zero, or the offset would never advance. Missing data is passed on as a null buffer
    // that still has its size.
    for (std::size_t offset = 0; offset + frameBytes <= bytes;) {
        const std::size_t chunk = std::min(blockBytes, (bytes - offset) / frameBytes * frameBytes);
        AudioBuffer buffer{proc->m_channels, quint32(chunk),
                           data ? const_cast<char*>(static_cast<const char*>(data) + offset) : nullptr};
        const AudioBufferList input{1, &buffer};
        AudioBufferList output{0, nullptr};
        proc->m_function(&input, &output, proc->m_context);
        offset += chunk;
    }
}

void PulseIoProc::ended(void* self)
{
    auto* proc = static_cast<PulseIoProc*>(self);
    proc->m_streamEnded = true;
    proc->m_observer.streamEnded(proc->m_device);
}

AudioStatus PulseIoProc::openStream(const PulseRecordStream::Target& target, quint32 blockFrames)
{
    m_blockFrames = blockFrames;
    m_channels = target.channels;
    m_followsDefault = target.movable;
    if (!m_stream.open(m_server.context(), target))
        return kAudioFailed;
    // Cleared only once the stream is open, so a failed open leaves an earlier end standing, and
    // before the wait, so an end during the wait is kept.
    m_streamEnded = false;
    const AudioStatus status = m_server.waitUntilReady({&m_stream}, kStreamTimeoutMs);
    if (status != kAudioOk)
        m_stream.close();
    return status;
}

// This, setTapCorked and reopenTap use m_assembly unchecked, so they are only for procedures made
// as assembled.
AudioStatus PulseIoProc::startAssembly(const std::vector<PulseTapAssembly::Tap>& taps)
{
    m_assembly->start(m_server.context(), taps);
    // All streams together within one limit; one that fails only leaves its buffer null.
    if (m_server.waitUntilReady(m_assembly->openStreams(), kStreamTimeoutMs) == kAudioNoServer) {
        m_assembly->stop();
        return kAudioNoServer;
    }
    m_assembly->beginPeriods();
    // Running again: an end with an earlier connection no longer holds.
    m_streamEnded = false;
    return kAudioOk;
}

void PulseIoProc::closeEndedStream()
{
    if (m_streamEnded)
        m_stream.close();
}

void PulseIoProc::followDefaultSink(unsigned monitorIndex)
{
    if (m_followsDefault)
        m_stream.moveTo(monitorIndex);
}

void PulseIoProc::setTapCorked(std::size_t tap, bool corked)
{
    m_assembly->setCorked(tap, corked);
}

void PulseIoProc::reopenTap(std::size_t tap, const PulseRecordStream::Target& target)
{
    m_assembly->reopen(tap, m_server.context(), target);
}

void PulseIoProc::stop()
{
    m_stream.close();
    if (m_assembly)
        m_assembly->stop();
}

// The running state is read first because stop() wipes it out. stop() also removes the stream's
// callbacks, so the observer is not called and the caller learns of the end from the result.
bool PulseIoProc::endWithConnection()
{
    if (!isRunning())
        return false;
    stop();
    m_streamEnded = true;
    return true;
}

} // namespace sonarglow
