#include "platform/audio/AudioHardware.h"

#include "platform/audio/PulseAudioHardware.h"

#include <atomic>

namespace sonarglow {

QString audioStatusText(AudioStatus status)
{
    switch (status) {
    case kAudioNoServer:
        return QStringLiteral("no sound server is reachable");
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
    // Like the two makers below, this leaves name, uuid, privacy and mute behaviour at their
    // defaults for the caller to fill in.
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
    // Buffers of 2 and 6 channels give 8; a scope without buffers gives 0.
    quint32 total = 0;
    for (quint32 channels : channelsPerBuffer)
        total += channels;
    return total;
}

quint32 audioPropertyDataSize(const AudioPropertyValue& value)
{
    return std::visit(
        [](const auto& v) -> quint32 {
            using T = std::decay_t<decltype(v)>;
            // The type is chosen at compile time, so size() is only compiled for types that have
            // it. Three ids give 12 bytes and two stream buffers give 32.
            if constexpr (std::is_same_v<T, QList<AudioObjectId>>)
                return quint32(v.size() * 4);
            else if constexpr (std::is_same_v<T, AudioStreamConfiguration>)
                return quint32(v.channelsPerBuffer.size() * 16);
            else if constexpr (std::is_same_v<T, quint32>)
                return 4;
            else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, QString>)
                return 8;
            else if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else
                return 64;
        },
        value);
}

quint32 audioBufferFrameSize(const AudioPropertyValue& value)
{
    const quint32* frames = std::get_if<quint32>(&value);
    // 512 comes back as 512, while 8193 and a double 512.0 both give 0. A written 0 also gives 0,
    // so callers have one value to test for refusal.
    return frames && *frames <= kAudioMaxBufferFrames ? *frames : 0;
}

AudioHardware::~AudioHardware() = default;

namespace {

std::atomic<AudioHardware*> installedHardware{nullptr};

} // namespace

AudioHardware* AudioHardware::instance()
{
    if (AudioHardware* hardware = installedHardware.load(std::memory_order_acquire))
        return hardware;
    // Reached only when nothing is installed, so a test that installs its hardware first never
    // starts PulseAudio's loop thread.
    static PulseAudioHardware pulse;
    return &pulse;
}

void AudioHardware::setInstance(AudioHardware* hardware)
{
    installedHardware.store(hardware, std::memory_order_release);
}

} // namespace sonarglow
