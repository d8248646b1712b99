#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioObjectRecord.h"
#include "platform/audio/PulseRecordStream.h"

#include <QHash>
#include <QMap>

#include <functional>
#include <optional>

struct pa_context;
struct pa_threaded_mainloop;

namespace sonarglow {

// What the PulseAudio form reads of the server. Indexes are the server's own.
struct PulseSink {
    quint32 index = 0;
    QString name;
    QString description;
    double rate = 0;
    quint32 channels = 0;
    quint32 monitorIndex = 0;
    QString monitorName;
};

struct PulseSource {
    quint32 index = 0;
    QString name;
    QString description;
    double rate = 0;
    quint32 channels = 0;
    bool isMonitor = false;
};

// A sink input whose client has a process id: a process object of the layer.
struct PulseSinkInput {
    quint32 index = 0;
    quint32 sink = 0;
    qint64 pid = 0;
    QString applicationKey;
    bool corked = false;
};

struct PulseSnapshot {
    // As a user knows it: "PulseAudio 16.1", or "PipeWire 0.3.65" for PipeWire's pulse server.
    QString serverName;
    QString defaultSink;
    QString defaultSource;
    QMap<quint32, PulseSink> sinks;
    QMap<quint32, PulseSource> sources;
    QMap<quint32, PulseSinkInput> inputs;

    // The sink of that name, or null.
    const PulseSink* sinkNamed(const QString& name) const;
};

// A property whose value changed, for its listeners.
struct AudioPropertyChange {
    AudioObjectId object;
    AudioProperty property;
};

// The connection to a PulseAudio server and what it has: it connects on demand, keeps a snapshot of the
// sinks, sources and sink inputs that is refreshed on every subscription event, gives the server's objects
// ids that last as long as the object does (a lost connection ends them all), and compares each refresh
// with the one before to find what changed. Every call runs with the main-loop lock held, and so does
// every report to the observer (then on libpulse's thread).
class PulseServer {
public:
    // The kinds of server objects that get ids.
    enum class Kind : char { Sink = 's', Source = 'r', Input = 'i' };

    // Hears the connection drop (before the snapshot empties) and each finished refresh.
    class Observer {
    public:
        virtual void connectionLost() = 0;
        // `changes` holds what changed on the server's objects; the observer adds its own and posts them.
        virtual void refreshed(const PulseSnapshot& before, QList<AudioPropertyChange>& changes) = 0;

    protected:
        ~Observer() = default;
    };

    // loop: the running threaded main loop, or null when none could be started (then nothing connects).
    PulseServer(pa_threaded_mainloop* loop, Observer& observer);

    // Connects unless connected, with the first refresh done; kAudioNoServer when no server answers.
    // After a lost connection the server may be restarting: the first call then tries again for up to
    // kServerReturnMs before it gives up. One call reconnects at a time; a call of another thread waits
    // for its outcome.
    AudioStatus ensureConnected();
    void disconnect();
    bool isConnected() const { return m_connected; }
    pa_context* context() const { return m_context; }
    // Waits on the main loop (its lock released meanwhile) until done() holds or the time runs out.
    bool waitFor(const std::function<bool()>& done, int timeoutMs);
    // Waits until every stream is ready, one of them has failed, the connection is lost or the time runs
    // out. It holds a reference to each stream meanwhile, so a stream that ends with the connection, or
    // that a callback closes, is never read after its end; the caller keeps the stream objects alive.
    // kAudioOk when all are ready and none was closed or reopened meanwhile; kAudioNoServer when the
    // connection was lost; kAudioFailed otherwise.
    AudioStatus waitUntilReady(const QList<const PulseRecordStream*>& streams, int timeoutMs);

    // How long a call waits for a server that went away to come back.
    static constexpr int kServerReturnMs = 1500;

    const PulseSnapshot& state() const { return m_state; }
    // A new id for an object of the layer's own: taps, aggregates and procedures share the server's count.
    AudioObjectId newId() { return m_nextId++; }
    // The server object behind an id, if the id names one now.
    bool resolve(AudioObjectId id, Kind* kind, quint32* index) const;
    bool knows(AudioObjectId id) const { return m_keyById.contains(id); }
    // What a sink, source or sink input answers to property reads; none for an id that names none now.
    std::optional<AudioObjectRecord> recordOf(AudioObjectId id) const;
    // The ids of the current snapshot's devices (sinks, then sources that are no monitors) and processes.
    QList<AudioObjectId> deviceIds() { return deviceIds(m_state); }
    QList<AudioObjectId> processIds() { return processIds(m_state); }
    AudioObjectId defaultOutputId() { return defaultOutputId(m_state); }
    // 0 also when the default source is a monitor: that is no input.
    AudioObjectId defaultInputId() { return defaultInputId(m_state); }

private:
    // One connection attempt, with the first refresh done.
    AudioStatus connectOnce();
    void startRefresh();
    // One of a refresh's requests has answered; the last one finishes the refresh.
    void refreshStepDone();
    void finishRefresh();
    AudioObjectId idFor(Kind kind, quint32 index);
    void assignIds(const PulseSnapshot& snapshot);
    QList<AudioObjectId> deviceIds(const PulseSnapshot& snapshot);
    QList<AudioObjectId> processIds(const PulseSnapshot& snapshot);
    AudioObjectId defaultOutputId(const PulseSnapshot& snapshot);
    AudioObjectId defaultInputId(const PulseSnapshot& snapshot);

    static void onContextState(pa_context* context, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    Observer& m_observer;
    pa_context* m_context = nullptr;
    bool m_connected = false;
    qint64 m_lastConnectAttemptMs = 0;
    // The last attempt ran out of time rather than being refused.
    bool m_lastAttemptHung = false;
    // Connections lost so far.
    quint64 m_losses = 0;
    // The last connection was lost and no call has tried to reconnect since.
    bool m_lostUnanswered = false;
    // A call is reconnecting; calls of other threads wait for its outcome.
    bool m_reconnecting = false;

    PulseSnapshot m_state;
    PulseSnapshot m_next;
    int m_refreshPending = 0;
    bool m_refreshAgain = false;
    quint64 m_refreshes = 0;

    AudioObjectId m_nextId = 100;
    QHash<quint64, AudioObjectId> m_idByKey;
    QHash<AudioObjectId, quint64> m_keyById;
};

} // namespace sonarglow
