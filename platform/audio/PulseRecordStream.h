#pragma once

#include <QByteArray>

#include <cstddef>
#include <optional>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace sonarglow {

// One record stream on a PulseAudio server, float32 interleaved (stereo unless asked otherwise). It is opened, moved and closed with
// the main-loop lock held. While open it hands what is readable to its reader on libpulse's thread, with
// the lock held: the reader must be quick, must not call into the layer, takes no lock and allocates
// nothing. The end handler hears the stream fail or end on the server's side, on the same thread.
class PulseRecordStream {
public:
    static constexpr unsigned kChannels = 2;

    // A fragment of whole or partial frames; data is null for a hole in the stream.
    using Reader = void (*)(const void* data, std::size_t bytes, void* context);
    using EndHandler = void (*)(void* context);

    struct Target {
        // The source to record: a sink's monitor.
        QByteArray source;
        // Records only this sink input (its own monitor stream) instead of the whole monitor.
        std::optional<unsigned> monitoredInput;
        // Whether the server may move the stream (the whole mix follows the default sink).
        bool movable = false;
        // Whether the stream keeps its source from suspending; a meter's stream should not.
        bool keepsSourceAwake = true;
        double rate = 48000;
        unsigned channels = kChannels;
        // The fragment the server is asked for while sound arrives; libpulse's default would be seconds.
        unsigned fragmentFrames = 512;
        // The longer fragment asked for once a second of exact silence has arrived (fewer wake-ups of
        // the server and of libpulse's thread); the first non-zero sample brings the short one back.
        // 0 keeps the fragment as it is.
        unsigned quietFragmentFrames = 0;
    };

    PulseRecordStream(pa_threaded_mainloop* loop, Reader reader, EndHandler ended, void* context);
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // A reference to the stream that was open when the hold was made, for waiting on it: the stream stays
    // readable while the hold lasts, even when it is closed or ends with the connection meanwhile. Made
    // and dropped with the main-loop lock held.
    class Hold {
    public:
        explicit Hold(const PulseRecordStream& stream);
        ~Hold();
        Hold(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;

        // Ready: connected and delivering. Failed: it will never be ready (it failed or ended, or was not
        // open when the hold was made).
        bool isReady() const;
        bool hasFailed() const;

    private:
        friend class PulseRecordStream;
        pa_stream* m_stream;
    };

    // Makes the stream and asks the server to connect it; false when either is refused (then it is closed).
    bool open(pa_context* context, const Target& target);
    bool isOpen() const { return m_stream != nullptr; }
    // Whether this is still the stream the hold was made of: not closed or reopened since.
    bool isHeldBy(const Hold& hold) const { return m_stream && m_stream == hold.m_stream; }
    // Moves the open stream to another source of the server.
    void moveTo(unsigned sourceIndex);
    // Ends the stream. No reader call runs now (the caller holds the lock) and none follows.
    void close();

private:
    static void onRead(pa_stream* stream, std::size_t, void* self);
    static void onState(pa_stream* stream, void* self);
    // Counts the silence in what arrived and switches between the two fragments.
    void noteFragment(const void* data, std::size_t bytes);
    void askForFragment(unsigned frames);

    pa_threaded_mainloop* m_loop;
    Reader m_reader;
    EndHandler m_ended;
    void* m_context;
    pa_stream* m_stream = nullptr;
    bool m_holdingFragment = false;
    unsigned m_fragmentFrames = 0;
    unsigned m_quietFragmentFrames = 0;
    double m_rate = 0;
    unsigned m_channels = kChannels;
    std::size_t m_silentFrames = 0;
    bool m_quiet = false;
};

} // namespace sonarglow
