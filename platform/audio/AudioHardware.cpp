#include "platform/audio/AudioHardware.h"

#include "platform/audio/PulseAudioHardware.h"

#include <atomic>

namespace sonarglow {

QString audioStatusText(AudioStatus status)
{
    switch (status) {
    case kAudioNoServer:
        return QStringLiteral("no audio server is reachable");
    case kAudioBadObject:
        return QStringLiteral("no such audio object");
    case kAudioUnknownProperty:
        return QStringLiteral("the object has no such property");
    case kAudioBadValue:
        return QStringLiteral("a value of the wrong type or range");
    case kAudioNotPermitted:
        return QStringLiteral("the operation is not permitted");
    case kAudioBusy:
        return QStringLiteral("the object is busy");
    case kAudioFailed:
        return QStringLiteral("the audio server refused the request");
    default:
        break;
    }
    return {};
}

AudioTapDescription AudioTapDescription::globalExcluding(const QList<AudioObjectId>& processes)
{
    AudioTapDescription description;
    description.kind = Kind::GlobalExcluding;
    description.processes = processes;
    return description;
}

AudioTapDescription AudioTapDescription::deviceExcluding(const QList<AudioObjectId>& processes,
                                                         const QString& deviceUid, int stream)
{
    AudioTapDescription description;
    description.kind = Kind::DeviceExcluding;
    description.processes = processes;
    description.deviceUid = deviceUid;
    description.stream = stream;
    return description;
}

AudioTapDescription AudioTapDescription::mixdownOf(const QList<AudioObjectId>& processes)
{
    AudioTapDescription description;
    description.kind = Kind::ProcessesMixdown;
    description.processes = processes;
    return description;
}

quint32 AudioStreamConfiguration::totalChannels() const
{
    quint32 total = 0;
    for (quint32 channels : channelsPerBuffer)
        total += channels;
    return total;
}

AudioHardware::~AudioHardware() = default;

namespace {

std::atomic<AudioHardware*> installedHardware{nullptr};

} // namespace

AudioHardware* AudioHardware::instance()
{
    if (AudioHardware* hardware = installedHardware.load(std::memory_order_acquire))
        return hardware;
    static PulseAudioHardware pulse;
    return &pulse;
}

void AudioHardware::setInstance(AudioHardware* hardware)
{
    installedHardware.store(hardware, std::memory_order_release);
}

} // namespace sonarglow
