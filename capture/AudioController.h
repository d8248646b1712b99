#pragma once

#include "capture/AudioSource.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

namespace sonarglow {

// Owns the capture source, starts and stops it, and judges the capture permission from the source's
// start result, its own reports and the analysis's silence run. Main thread only, but for
// noteSilenceRun, which any thread may call.
class AudioController : public QObject {
    Q_OBJECT
public:
    explicit AudioController(QObject* parent = nullptr);
    ~AudioController() override;

    bool start();
    void stop();
    // The length of the current run of digitally silent analysis frames; 0 means audio was heard.
    // Only notes it for the next one-second poll, so the analysis thread may call it directly once per
    // frame instead of waking the main thread with a queued call.
    void noteSilenceRun(int frames);
    // Opens the desktop's capture privacy settings and re-probes when the application is next active;
    // where there is no such page (every Linux desktop), it re-probes at the next pass of the event loop.
    void requestPermission();
    void retryAfterGrant();
    void setPermission(PermissionState s);

    AudioSource* source() const { return m_source.get(); }
    PermissionState permission() const { return m_state; }
    int retries() const { return m_retries; }

public slots:
    void evaluatePermission();

signals:
    void permissionChanged(int state);
    void formatChanged(double sampleRate, uint epoch);

private:
    void onSourcePermission(int state);
    // The source came back by itself (its sound server or its device returned).
    void onSourceRestarted();

    std::unique_ptr<AudioSource> m_source;
    QTimer m_pollTimer;
    PermissionState m_state = PermissionState::Unknown;
    int m_retries = 0;
    std::atomic<bool> m_sawAudio{false};
};

} // namespace sonarglow
