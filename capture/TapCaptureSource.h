#pragma once

#include "capture/AudioSource.h"

namespace sonarglow {

// Captures what the computer plays through a private tap inside a private aggregate device.
class TapCaptureSource : public AudioSource {
    Q_OBJECT
public:
    explicit TapCaptureSource(QObject* parent = nullptr);
    ~TapCaptureSource() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return false; }
    double sampleRate() const override { return 0; }
    uint formatEpoch() const override { return 0; }
    PermissionState permissionState() const override { return PermissionState::Unknown; }
    SampleRing* ring() override { return nullptr; }
    quint64 callbackCount() const override { return 0; }
    quint64 overrunCount() const override { return 0; }
    QString captureDescription() const override;
};

} // namespace sonarglow
