#pragma once

#include "capture/AudioLevelMeter.h"
#include "capture/AudioSource.h"
#include "capture/CaptureRecovery.h"
#include "capture/InputCapture.h"
#include "platform/audio/AudioHardware.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace sonarglow {

class AudioClock;

// Captures what the computer plays: a private tap of the whole mix (or of one output device) inside a
// private aggregate device, whose IO callback mixes every block to mono into the ring. It rebuilds the
// aggregate when the output device or its rate changes, mixes the default input in on request, meters
// each playing application on its meter thread, and lists devices and processes for the menu. A capture
// lost with its sound server, or started while none runs, waits for a server on a back-off from 1 s to
// 5 s (asked on the meter thread, never blocking the main thread) and starts again by itself; one lost
// with its chosen output device starts again when that device is listed again.
class TapCaptureSource : public AudioSource {
    Q_OBJECT
public:
    // Null hardware or clock means the process-wide instances.
    explicit TapCaptureSource(QObject* parent = nullptr, AudioHardware* hardware = nullptr,
                              AudioClock* clock = nullptr);
    ~TapCaptureSource() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    double sampleRate() const override { return m_rate; }
    uint formatEpoch() const override { return m_epoch.load(std::memory_order_acquire); }
    PermissionState permissionState() const override { return m_permission; }
    SampleRing* ring() override { return m_ring.get(); }
    quint64 callbackCount() const override { return m_callbacks.load(std::memory_order_relaxed); }
    quint64 overrunCount() const override { return m_overruns.load(std::memory_order_relaxed); }
    QString captureDescription() const override;

    QList<AudioProcess> audioProcesses() const override;
    QList<AudioDevice> audioDevices() const override;
    bool setSourceDeviceUid(const QString& uid) override;
    QString sourceDeviceUid() const override { return m_sourceUid; }
    bool setInputEnabled(bool on) override;
    bool inputEnabled() const override { return m_inputEnabled; }
    SampleRing* micRing() override { return m_input.ring(); }
    quint64 micBacklogFrames() const override;
    bool soundServerUnreachable() const override { return m_noServer; }


public slots:
    void rebuildAfterHardwareChange();
    void dispatchMeterRefresh();

private:
    struct Listener {
        AudioObjectId object = 0;
        AudioPropertyAddress address;
        AudioListenerId id = 0;
    };
    struct TapState {
        AudioObjectId tapId = 0;
        AudioObjectId aggregateId = 0;
        AudioObjectId outputDeviceId = 0;
        AudioIoProcId ioProcId = 0;
        QString tapUid;
        QString outputUid;
        QList<Listener> listeners;
    };

    void setPermissionState(PermissionState state);
    void sweepOrphanedTaps();
    bool createTap();
    void refreshOutputDevice();
    bool buildAggregate(bool includeOutput);
    bool startIo();
    void stopIo();
    void destroyAggregate();
    void destroyTap();
    void installListeners();
    void removeListeners();
    void addListener(AudioObjectId object, AudioProperty property, void (TapCaptureSource::*reaction)());
    void noteHardwareChange();
    void restartMeterDebounce();
    // What is captured, in a user's words: the whole mix of the default output, or one output.
    QString targetText() const;
    // Notes a failed hardware call: whether the sound server was away.
    void noteFailure(AudioStatus status);
    // Lost (or not started): how the capture comes back, if it can by itself.
    void recoverLater();
    // Its sound server or its chosen device is back: stop() and start(), as the permission command does.
    void restartByItself(CaptureRecovery::Wait what);
    void refreshMeterProcesses();
    void renderCallback(const AudioBufferList* input, AudioBufferList* output);
    static void ioProc(const AudioBufferList* input, AudioBufferList* output, void* context);

    AudioHardware* m_hardware;
    AudioClock* m_clock;
    std::unique_ptr<SampleRing> m_ring;
    InputCapture m_input;
    bool m_inputEnabled = false;
    TapState m_tap;
    QTimer m_rebuildTimer;
    AudioLevelMeter m_meter;
    QTimer m_meterDebounce;
    QTimer m_meterTimer;
    QThread m_meterThread;
    QObject* m_meterWorker;
    std::atomic<quint64> m_callbacks{0};
    std::atomic<quint64> m_overruns{0};
    std::atomic<quint32> m_epoch{0};
    std::atomic<bool> m_stopping{false};
    double m_rate = 0;
    bool m_running = false;
    bool m_includesOutput = false;
    PermissionState m_permission = PermissionState::Unknown;
    QString m_sourceUid;
    QString m_deviceNote;
    QString m_description;
    // The last failed call of a start or rebuild found no sound server; set and read on the main thread.
    mutable bool m_noServer = false;
    AudioStatus m_lastFailure = kAudioOk;
    // Looks on the meter thread.
    CaptureRecovery m_recovery{m_hardware, m_meterWorker, this};
};

} // namespace sonarglow
