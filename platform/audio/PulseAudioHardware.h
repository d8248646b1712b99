#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioListeners.h"

#include <QHash>
#include <QMap>

#include <memory>

struct pa_context;
struct pa_threaded_mainloop;

namespace sonarglow {

// The audio hardware of a PulseAudio server (or PipeWire's pulse server), over libpulse's threaded main
// loop. Sink inputs are the process objects; sinks and sources that are no monitors are the devices; a tap
// is a record stream on a sink's monitor (the default sink's for the whole mix, followed when the default
// changes; the sink input's own monitor stream for a process); aggregates are objects of this layer whose
// IO procedure forwards their tap's stream in blocks of at most the buffer frame size. Listeners come from
// the server's subscription, compared against the previous state and posted to the main thread.
class PulseAudioHardware final : public AudioHardware {
public:
    PulseAudioHardware();
    ~PulseAudioHardware() override;

    AudioStatus createTap(const AudioTapDescription& description, AudioObjectId* tap) override;
    AudioStatus destroyTap(AudioObjectId tap) override;
    AudioStatus createAggregateDevice(const AudioAggregateDescription& description, AudioObjectId* device) override;
    AudioStatus destroyAggregateDevice(AudioObjectId device) override;
    AudioStatus createIoProc(AudioObjectId device, AudioIoFunction function, void* context,
                             AudioIoProcId* proc) override;
    AudioStatus startDevice(AudioObjectId device, AudioIoProcId proc) override;
    AudioStatus stopDevice(AudioObjectId device, AudioIoProcId proc) override;
    AudioStatus destroyIoProc(AudioObjectId device, AudioIoProcId proc) override;
    AudioStatus propertyDataSize(AudioObjectId object, AudioPropertyAddress address, quint32* size) override;
    AudioStatus propertyData(AudioObjectId object, AudioPropertyAddress address, AudioPropertyValue* value) override;
    AudioStatus setPropertyData(AudioObjectId object, AudioPropertyAddress address,
                                const AudioPropertyValue& value) override;
    AudioStatus addPropertyListener(AudioObjectId object, AudioPropertyAddress address, AudioPropertyListener listener,
                                    AudioListenerId* id) override;
    AudioStatus removePropertyListener(AudioObjectId object, AudioPropertyAddress address, AudioListenerId id) override;

private:
    struct Sink {
        quint32 index = 0;
        QString name;
        QString description;
        double rate = 0;
        quint32 channels = 0;
        quint32 monitorIndex = 0;
        QString monitorName;
    };
    struct Source {
        quint32 index = 0;
        QString name;
        QString description;
        double rate = 0;
        quint32 channels = 0;
        bool isMonitor = false;
    };
    struct SinkInput {
        quint32 index = 0;
        quint32 sink = 0;
        qint64 pid = 0;
        QString applicationKey;
        bool corked = false;
    };
    struct Snapshot {
        QString defaultSink;
        QString defaultSource;
        QMap<quint32, Sink> sinks;
        QMap<quint32, Source> sources;
        QMap<quint32, SinkInput> inputs;
    };
    struct Tap {
        AudioTapDescription description;
        QString uid;
    };
    struct Aggregate {
        AudioAggregateDescription description;
        QList<AudioObjectId> taps;
        double rate = 48000;
        quint32 frameSize = 512;
    };
    struct Proc;
    struct Change {
        AudioObjectId object;
        AudioProperty property;
    };

    // All private functions run with the main-loop lock held.
    AudioStatus ensureConnected();
    void disconnect();
    void startRefresh();
    void finishRefresh();
    // One of a refresh's requests has answered; the last one finishes the refresh.
    void refreshStepDone();
    void assignIds(const Snapshot& snapshot);
    AudioObjectId idFor(char kind, quint32 index);
    bool resolve(AudioObjectId id, char* kind, quint32* index) const;
    QList<AudioObjectId> deviceIds(const Snapshot& snapshot);
    QList<AudioObjectId> processIds(const Snapshot& snapshot);
    AudioObjectId defaultOutputId(const Snapshot& snapshot);
    AudioObjectId defaultInputId(const Snapshot& snapshot);
    const Sink* sinkNamed(const QString& name) const;
    // The sink a tap listens to, or null.
    const Sink* monitoredSink(const Tap& tap) const;
    AudioStatus readValue(AudioObjectId object, AudioPropertyAddress address, AudioPropertyValue* value);
    void post(const QList<Change>& changes);
    // Creates and connects the record stream of a procedure's aggregate; waits until it is ready unless
    // called from the main loop's own thread.
    AudioStatus openStream(Proc& proc, bool waitUntilReady);
    void stopStream(Proc& proc);
    // The procedure, or null unless it was made for that device.
    Proc* findProc(AudioObjectId device, AudioIoProcId proc) const;
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    static void onContextState(pa_context* context, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_connected = false;
    qint64 m_lastConnectAttemptMs = 0;

    Snapshot m_state;
    Snapshot m_next;
    int m_refreshPending = 0;
    bool m_refreshAgain = false;
    quint64 m_refreshes = 0;

    AudioObjectId m_nextId = 100;
    QHash<quint64, AudioObjectId> m_idByKey;
    QHash<AudioObjectId, quint64> m_keyById;
    QHash<AudioObjectId, Tap> m_taps;
    QList<AudioObjectId> m_tapOrder;
    QHash<AudioObjectId, Aggregate> m_aggregates;
    QHash<AudioIoProcId, std::shared_ptr<Proc>> m_procs;
    AudioListeners m_listeners;
};

} // namespace sonarglow
