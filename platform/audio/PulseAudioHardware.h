#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioListeners.h"
#include "platform/audio/AudioObjectRecord.h"
#include "platform/audio/PulseIoProc.h"
#include "platform/audio/PulseRecordStream.h"
#include "platform/audio/PulseServer.h"

#include <QHash>

#include <memory>
#include <optional>

struct pa_threaded_mainloop;

namespace sonarglow {

// The audio hardware of a PulseAudio server (or PipeWire's pulse server), over libpulse's threaded main
// loop. Sink inputs are the process objects; sinks and sources that are no monitors are the devices; a tap
// is a record stream on a sink's monitor (the default sink's for the whole mix, followed when the default
// changes; the sink input's own monitor stream for a process); aggregates are objects of this layer. The IO
// procedure of an aggregate of one whole-mix or device tap forwards its stream in blocks of at most the
// buffer frame size; that of an aggregate of process taps gets one buffer per tap each period
// (PulseTapAssembly: 16 kHz, a fixed period of 1,365 frames); that of an input device forwards a record
// stream of that source at its own rate and channels. This chooses what each procedure records; its
// PulseIoProc opens the streams and forwards them. Listeners come from the server's subscription,
// compared against the previous state and posted to the main thread. Every call takes the main-loop
// lock, so calls from several threads are serialised.
class PulseAudioHardware final : public AudioHardware,
                                 private PulseServer::Observer,
                                 private PulseIoProc::Observer {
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
    struct Tap {
        AudioTapDescription description;
        QString uid;
        // The rate of the sink it listens to, as of the last refresh (0: none); its format's rate.
        double rate = 0;
    };
    struct Aggregate {
        AudioAggregateDescription description;
        QList<AudioObjectId> taps;
        double rate = 48000;
        quint32 frameSize = 512;
        // Made of process taps only: its taps' streams are assembled per period, at a fixed rate and size.
        bool assembled = false;
    };

    // All private functions run with the main-loop lock held.
    void connectionLost() override;
    void refreshed(const PulseSnapshot& before, QList<AudioPropertyChange>& changes) override;
    // A procedure's stream ended on the server's side: its device is no longer alive.
    void streamEnded(AudioObjectId device) override;
    // The sink a tap listens to, or null.
    const PulseSink* monitoredSink(const Tap& tap) const;
    // What the object answers to property reads; none for an id that names nothing.
    std::optional<AudioObjectRecord> recordOf(AudioObjectId id);
    void post(const QList<AudioPropertyChange>& changes);
    // Chooses and opens the record streams of a procedure and waits until they are ready. The caller's
    // reference keeps the procedure alive meanwhile.
    AudioStatus openStreams(const std::shared_ptr<PulseIoProc>& proc);
    // The stream of a process tap: its sink input's own monitor stream, for an assembly. An empty source
    // when the input is gone.
    PulseRecordStream::Target assembledTarget(const Tap& tap) const;
    // The sink input a process tap listens to.
    bool inputOf(const Tap& tap, quint32* index) const;
    // The source behind a device id that can record (no monitor), or null.
    const PulseSource* inputDevice(AudioObjectId id) const;
    // Follows the sink inputs of the assembled procedures: their corked state, and moves to other sinks.
    void followAssembledInputs(const PulseSnapshot& before);
    // The procedure, or null unless it was made for that device.
    std::shared_ptr<PulseIoProc> findProc(AudioObjectId device, AudioIoProcId proc) const;

    pa_threaded_mainloop* m_loop = nullptr;
    PulseServer m_server;
    QHash<AudioObjectId, Tap> m_taps;
    QList<AudioObjectId> m_tapOrder;
    QHash<AudioObjectId, Aggregate> m_aggregates;
    QHash<AudioIoProcId, std::shared_ptr<PulseIoProc>> m_procs;
    AudioListeners m_listeners;
};

} // namespace sonarglow
