/*
 * Runs the capture source and boils several hints down to one permission state. The analysis only
 * raises an atomic flag; a one-second timer reads it on the main thread, and the first poll that
 * finds it set reports Granted and ends the polling. A failed start or the source's own report
 * gives the unfavourable states. A permission request comes back through a callback to
 * retryAfterGrant, which restarts the source on its first two calls.
 */
#include "capture/AudioController.h"

#include "capture/AudioCapturePermission.h"

#include <QPointer>

namespace sonarglow {

AudioController::AudioController(QObject* parent)
    : QObject(parent)
    , m_source(AudioSource::create(nullptr))
{
    m_pollTimer.setInterval(1000);
    connect(&m_pollTimer, &QTimer::timeout, this, &AudioController::evaluatePermission);
    connect(m_source.get(), &AudioSource::formatChanged, this, &AudioController::formatChanged);
    connect(m_source.get(), &AudioSource::permissionStateChanged, this, &AudioController::onSourcePermission);
    connect(m_source.get(), &AudioSource::captureRestarted, this, &AudioController::onSourceRestarted);
}

AudioController::~AudioController()
{
    m_pollTimer.stop();
    m_source->stop();
}

bool AudioController::start()
{
    // Cleared before the source starts, so sound heard right after the start is not wiped out.
    m_sawAudio.store(false, std::memory_order_relaxed);
    const bool started = m_source->start();
    if (started) {
        setPermission(PermissionState::Probing);
        m_pollTimer.start();
    } else {
        setPermission(PermissionState::LikelyDenied);
    }
    return started;
}

void AudioController::stop()
{
    m_pollTimer.stop();
    m_source->stop();
}

void AudioController::evaluatePermission()
{
    // Silence proves nothing either way, so the state stays as it is and the timer keeps polling.
    if (!m_sawAudio.load(std::memory_order_relaxed))
        return;
    setPermission(PermissionState::Granted);
    m_pollTimer.stop();
}

void AudioController::noteSilenceRun(int frames)
{
    // Later silence does not clear the flag: runs of 1, 2, 0, 1 leave it set.
    if (frames == 0)
        m_sawAudio.store(true, std::memory_order_relaxed);
}

void AudioController::requestPermission()
{
    // The guard keeps a late activation from reaching a controller that is gone.
    auto* guard = new QPointer<AudioController>(this);
    // It captures nothing, so it converts to the plain function pointer the callback takes; the
    // guard travels as the context.
    const auto retry = [](void* context) {
        auto* controller = static_cast<QPointer<AudioController>*>(context);
        if (*controller)
            (*controller)->retryAfterGrant();
        // The callback owns the guard and frees it even when the controller is gone.
        delete controller;
    };
    // Where no settings page could be shown there is no activation to wait for.
    if (AudioCapturePermission::openSystemSettings())
        AudioCapturePermission::notifyOnNextActivation(retry, guard);
    else
        AudioCapturePermission::notifyOnNextPass(retry, guard);
}

void AudioController::retryAfterGrant()
{
    if (m_retries == 0) {
        qInfo("sonarglow: checking the capture again (restarting it)");
        m_source->stop();
        m_source->start();
    } else if (m_retries == 1) {
        qInfo("sonarglow: still silent; starting the capture afresh");
        m_source->stop();
        m_source->start();
    } else {
        qInfo("sonarglow: still silent after starting the capture afresh; a restart of sonarglow is needed");
    }
    ++m_retries;
    setPermission(PermissionState::Probing);
    m_pollTimer.start();
}

void AudioController::setPermission(PermissionState s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit permissionChanged(int(s));
}

void AudioController::onSourceRestarted()
{
    // As after the permission command's restart, but no retry of it is counted.
    setPermission(PermissionState::Probing);
    m_pollTimer.start();
}

void AudioController::onSourcePermission(int state)
{
    // Other reported states are dropped, so the source cannot declare Granted; the poll timer is
    // left alone, so sound heard later can still do so.
    if (state == int(PermissionState::LikelyDenied) || state == int(PermissionState::Unsupported))
        setPermission(PermissionState(state));
}

} // namespace sonarglow
