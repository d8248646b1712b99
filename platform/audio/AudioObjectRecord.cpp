/*
 * Answers a property read from a filled-in record alone: the record's kind picks one of four
 * readers, whose switch copies the matching field into the caller's value. A property the reader
 * has no case for gives kAudioUnknownProperty and leaves the value as it was. Nothing here keeps
 * state, takes a lock or asks a server, so an answer is as fresh as the record it is read from.
 */
#include "platform/audio/AudioObjectRecord.h"

namespace sonarglow {

namespace {

AudioStatus readSystem(const AudioObjectRecord& system, AudioProperty property, AudioPropertyValue* value)
{
    switch (property) {
    case AudioProperty::ProcessObjectList:
        *value = system.processes;
        return kAudioOk;
    case AudioProperty::TapList:
        *value = system.taps;
        return kAudioOk;
    case AudioProperty::Devices:
        *value = system.devices;
        return kAudioOk;
    case AudioProperty::DefaultOutputDevice:
        *value = quint32(system.defaultOutput);
        return kAudioOk;
    case AudioProperty::DefaultInputDevice:
        *value = quint32(system.defaultInput);
        return kAudioOk;
    case AudioProperty::Name:
        // An unknown server name makes the property itself unknown instead of giving an empty
        // string; readDevice hands out its name even when that is empty.
        if (system.name.isEmpty())
            return kAudioUnknownProperty;
        *value = system.name;
        return kAudioOk;
    default:
        return kAudioUnknownProperty;
    }
}

AudioStatus readProcess(const AudioObjectRecord& process, AudioProperty property, AudioPropertyValue* value)
{
    switch (property) {
    // The record holds the pid in 64 bits and the answer has 32, so only the low 32 bits are
    // handed on.
    case AudioProperty::ProcessPid:
        *value = quint32(process.pid);
        return kAudioOk;
    case AudioProperty::ProcessBundleId:
        *value = process.bundleId;
        return kAudioOk;
    case AudioProperty::ProcessIsRunningOutput:
        *value = quint32(process.runningOutput ? 1 : 0);
        return kAudioOk;
    default:
        return kAudioUnknownProperty;
    }
}

AudioStatus readTap(const AudioObjectRecord& tap, AudioProperty property, AudioPropertyValue* value)
{
    switch (property) {
    case AudioProperty::TapUid:
        *value = tap.uid;
        return kAudioOk;
    case AudioProperty::TapDescription:
        *value = tap.tap;
        return kAudioOk;
    case AudioProperty::TapFormat:
        *value = tap.format;
        return kAudioOk;
    default:
        return kAudioUnknownProperty;
    }
}

// Takes the whole address, unlike the other readers, because the stream configuration depends on
// the scope; the other properties ignore it.
AudioStatus readDevice(const AudioObjectRecord& device, AudioPropertyAddress address, AudioPropertyValue* value)
{
    switch (address.property) {
    case AudioProperty::DeviceUid:
        *value = device.uid;
        return kAudioOk;
    case AudioProperty::Name:
        *value = device.name;
        return kAudioOk;
    case AudioProperty::NominalSampleRate:
        *value = device.rate;
        return kAudioOk;
    case AudioProperty::StreamConfiguration:
        // Buffers belong to a direction. For a record with outputBuffers {2} and no inputBuffers,
        // the input scope gives an empty list and kAudioOk, the output scope {2}, and the global
        // scope an error.
        if (address.scope == AudioScope::Global)
            return kAudioUnknownProperty;
        *value = AudioStreamConfiguration{address.scope == AudioScope::Input ? device.inputBuffers
                                                                             : device.outputBuffers};
        return kAudioOk;
    case AudioProperty::BufferFrameSize:
        *value = device.frameSize;
        return kAudioOk;
    case AudioProperty::DeviceIsAlive:
        *value = quint32(device.alive ? 1 : 0);
        return kAudioOk;
    default:
        return kAudioUnknownProperty;
    }
}

} // namespace

AudioStatus readAudioObjectProperty(const AudioObjectRecord& object, AudioPropertyAddress address,
                                    AudioPropertyValue* value)
{
    switch (object.kind) {
    case AudioObjectRecord::Kind::System:
        return readSystem(object, address.property, value);
    case AudioObjectRecord::Kind::Process:
        return readProcess(object, address.property, value);
    case AudioObjectRecord::Kind::Tap:
        return readTap(object, address.property, value);
    case AudioObjectRecord::Kind::Device:
    case AudioObjectRecord::Kind::Aggregate:
        return readDevice(object, address, value);
    }
    // Reached only by a kind outside the enumeration, since each enumerator returns above.
    return kAudioUnknownProperty;
}

} // namespace sonarglow
