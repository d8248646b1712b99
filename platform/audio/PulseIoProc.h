#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/PulseRecordStream.h"
#include "platform/audio/PulseTapAssembly.h"

#include <cstddef>
#include <memory>
#include <vector>

struct pa_threaded_mainloop;

namespace sonarglow {

class PulseServer;

// One IO procedure of the PulseAudio hardware and the streams that feed it: a single record stream,
// handed on in blocks of at most the procedure's block size (an aggregate of one whole-mix or device tap,
// or an input device), or a PulseTapAssembly (an aggregate of process taps). What to record is the
// hardware's choice; this opens, follows and closes the streams. Every call runs with the main-loop lock
// held; the procedure is called, and the single stream's end heard, on libpulse's thread with the lock held.
class PulseIoProc {
public:
    // Hears the single stream end on the server's side, on libpulse's thread with the main-loop lock held.
    class Observer {
    public:
        virtual void streamEnded(AudioObjectId device) = 0;

    protected:
        ~Observer() = default;
    };

    // assembled: the procedure of an aggregate of process taps, fed by an assembly.
    PulseIoProc(pa_threaded_mainloop* loop, PulseServer& server, Observer& observer, AudioObjectId device,
                AudioIoFunction function, void* context, bool assembled);
    PulseIoProc(const PulseIoProc&) = delete;
    PulseIoProc& operator=(const PulseIoProc&) = delete;

    AudioObjectId device() const { return m_device; }
    bool isAssembled() const { return m_assembly != nullptr; }
    bool isRunning() const { return m_stream.isOpen() || (m_assembly && m_assembly->isRunning()); }
    // Its stream ended on the server's side (the source went away, or the connection): the aggregate
    // is no longer alive.
    bool hasEnded() const { return m_streamEnded; }

    // Opens the single stream; the procedure gets what it records in blocks of at most blockFrames frames
    // of target.channels. A movable stream is the whole mix's: it follows the default sink. Waits until
    // the stream is ready, with the main-loop lock released meanwhile: the caller keeps the procedure
    // alive.
    AudioStatus openStream(const PulseRecordStream::Target& target, quint32 blockFrames);
    // Starts the assembly on these taps; waits as openStream does, for all their streams at once.
    AudioStatus startAssembly(const std::vector<PulseTapAssembly::Tap>& taps);
    // A stream that ended on the server's side is closed, so a start makes it anew (or fails).
    void closeEndedStream();
    // Moves a whole-mix stream to the new default sink's monitor; other streams stay.
    void followDefaultSink(unsigned monitorIndex);
    // An assembled tap's input was corked or uncorked, or moved to another sink (its stream opens anew there).
    void setTapCorked(std::size_t tap, bool corked);
    void reopenTap(std::size_t tap, const PulseRecordStream::Target& target);
    // Closes every stream: no procedure call runs now (the lock is held) and none follows.
    void stop();
    // The connection was lost: what ran has ended. True when something ran.
    bool endWithConnection();

private:
    // libpulse's thread, main-loop lock held: hands the fragment on in blocks of at most m_blockFrames.
    static void forward(const void* data, std::size_t bytes, void* self);
    static void ended(void* self);

    PulseServer& m_server;
    Observer& m_observer;
    AudioObjectId m_device;
    AudioIoFunction m_function;
    void* m_context;
    quint32 m_blockFrames = 512;
    quint32 m_channels = PulseRecordStream::kChannels;
    bool m_followsDefault = false;
    bool m_streamEnded = false;
    // One stream: an aggregate of one whole-mix or device tap, or an input device.
    PulseRecordStream m_stream;
    // One stream per tap: an aggregate of process taps.
    std::unique_ptr<PulseTapAssembly> m_assembly;
};

} // namespace sonarglow
