// What the PulseAudio hardware's objects answer to property reads, and the one property a caller may set
// (an aggregate's buffer frame size).
#include "platform/audio/PulseAudioHardware.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace sonarglow {

// Tries the system object, the taps and the aggregates, and leaves other ids to the server. The
// record is built anew for each call; the maps and the snapshot it is built from change under the
// main-loop lock, so the lock must be held throughout.
std::optional<AudioObjectRecord> PulseAudioHardware::recordOf(AudioObjectId id)
{
    AudioObjectRecord record;
    if (id == kAudioSystemObject) {
        record.kind = AudioObjectRecord::Kind::System;
        record.processes = m_server.processIds();
        record.taps = m_tapOrder;
        record.devices = m_server.deviceIds();
        record.defaultOutput = m_server.defaultOutputId();
        record.defaultInput = m_server.defaultInputId();
        record.name = m_server.state().serverName;
        return record;
    }
    if (const auto tap = m_taps.constFind(id); tap != m_taps.constEnd()) {
        record.kind = AudioObjectRecord::Kind::Tap;
        record.uid = tap->uid;
        record.tap = tap->description;
        record.format = AudioStreamFormat{tap->rate, PulseRecordStream::kChannels};
        return record;
    }
    if (const auto aggregate = m_aggregates.constFind(id); aggregate != m_aggregates.constEnd()) {
        record.kind = AudioObjectRecord::Kind::Aggregate;
        record.uid = aggregate->description.uid;
        record.name = aggregate->description.name;
        record.rate = aggregate->rate;
        // One buffer of two channels per tap: an aggregate of three taps gives {2, 2, 2}.
        record.inputBuffers = QList<quint32>(aggregate->taps.size(), PulseRecordStream::kChannels);
        // A subdevice whose sink is not in the current snapshot adds no buffer, so this list can
        // be shorter than the list of subdevices.
        for (const QString& uid : aggregate->description.subdevices) {
            if (const PulseSink* sink = m_server.state().sinkNamed(uid))
                record.outputBuffers.append(sink->channels);
        }
        record.frameSize = aggregate->frameSize;
        // One ended procedure is enough to make the aggregate dead. An aggregate without
        // procedures is alive, since none_of holds for an empty range.
        record.alive = std::none_of(m_procs.cbegin(), m_procs.cend(), [id](const std::shared_ptr<PulseIoProc>& proc) {
            return proc->device() == id && proc->hasEnded();
        });
        return record;
    }
    return m_server.recordOf(id);
}

AudioStatus PulseAudioHardware::propertyDataSize(AudioObjectId object, AudioPropertyAddress address, quint32* size)
{
    // Reads the whole value to measure it, so a size request fails just as the read would. The
    // read's error comes before the complaint about a null size.
    AudioPropertyValue value;
    const AudioStatus status = propertyData(object, address, &value);
    if (status != kAudioOk)
        return status;
    if (!size)
        return kAudioBadValue;
    *size = audioPropertyDataSize(value);
    return kAudioOk;
}

AudioStatus PulseAudioHardware::propertyData(AudioObjectId object, AudioPropertyAddress address,
                                             AudioPropertyValue* value)
{
    if (!m_loop)
        return kAudioNoServer;
    if (!value)
        return kAudioBadValue;
    pa_threaded_mainloop_lock(m_loop);
    // This may wait and release the lock meanwhile, so the record is built only afterwards, from
    // the state as it is then.
    AudioStatus status = m_server.ensureConnected();
    if (status == kAudioOk) {
        const std::optional<AudioObjectRecord> record = recordOf(object);
        status = record ? readAudioObjectProperty(*record, address, value) : kAudioBadObject;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

AudioStatus PulseAudioHardware::setPropertyData(AudioObjectId object, AudioPropertyAddress address,
                                                const AudioPropertyValue& value)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    // Stands unless something below changes it: the answer for an object that exists but does not
    // let this property be set.
    AudioStatus status = kAudioNotPermitted;
    // No connection is made here, so the ids known are those of the state at hand.
    const auto aggregate = m_aggregates.find(object);
    if (address.property == AudioProperty::BufferFrameSize && aggregate != m_aggregates.end()) {
        if (aggregate->assembled) {
            status = kAudioNotPermitted; // its period is fixed
        } else if (const quint32 frames = audioBufferFrameSize(value)) {
            aggregate->frameSize = frames;
            status = kAudioOk;
        } else {
            // audioBufferFrameSize gave 0, so the value is refused and the old size stays.
            status = kAudioBadValue;
        }
    } else if (object != kAudioSystemObject && !m_taps.contains(object) && !m_server.knows(object)
               && aggregate == m_aggregates.end()) {
        status = kAudioBadObject;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

} // namespace sonarglow
