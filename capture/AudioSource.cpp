/*
 * Gives the optional part of the capture interface its default answers, so a source without device
 * choice or microphone need not override it, and creates the tap-based source that the program
 * uses.
 */
#include "capture/AudioSource.h"

#include "capture/TapCaptureSource.h"

namespace sonarglow {

QString permissionStateText(int state)
{
    // The enum's underlying type is fixed as int, so the cast is defined for every value: 7
    // matches no case and ends as "unknown".
    switch (PermissionState(state)) {
    case PermissionState::Probing:
        return QStringLiteral("probing");
    case PermissionState::Granted:
        return QStringLiteral("granted");
    case PermissionState::LikelyDenied:
        return QStringLiteral("likely denied");
    case PermissionState::Unsupported:
        return QStringLiteral("unsupported");
    case PermissionState::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

AudioSource::AudioSource(QObject* parent)
    : QObject(parent)
{
}

AudioSource::~AudioSource() = default;

QList<AudioProcess> AudioSource::audioProcesses() const
{
    return {};
}

QList<AudioDevice> AudioSource::audioDevices() const
{
    return {};
}

bool AudioSource::setSourceDeviceUid(const QString&)
{
    return false;
}

QString AudioSource::sourceDeviceUid() const
{
    return {};
}

bool AudioSource::setInputEnabled(bool)
{
    return false;
}

bool AudioSource::inputEnabled() const
{
    return false;
}

SampleRing* AudioSource::micRing()
{
    // Null stands for "no microphone", so callers must test the pointer before reading from it.
    return nullptr;
}

quint64 AudioSource::micBacklogFrames() const
{
    return 0;
}

bool AudioSource::soundServerUnreachable() const
{
    return false;
}

std::unique_ptr<AudioSource> AudioSource::create(QObject* parent)
{
    return std::make_unique<TapCaptureSource>(parent);
}

} // namespace sonarglow
