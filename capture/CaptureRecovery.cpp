/*
 * Runs the waiting as a small state machine around one asynchronous look. The retry timer or the
 * device listener calls look(), which sends the query to the worker and gets the result back in
 * answered(). That either ends the waiting, arms the next pause or looks again. At most one look
 * is under way at a time, which m_looking ensures.
 */
#include "capture/CaptureRecovery.h"

#include "capture/AudioProcessProbe.h"

#include <algorithm>
#include <utility>

namespace sonarglow {

namespace {

const AudioPropertyAddress kDevices{AudioProperty::Devices};

} // namespace

CaptureRecovery::CaptureRecovery(AudioHardware* hardware, QObject* worker, QObject* parent)
    : QObject(parent)
    , m_hardware(hardware)
    , m_worker(worker)
{
    // A child, so the diagnostics and tests can find it by name.
    m_serverRetry.setParent(this);
    m_serverRetry.setObjectName(QStringLiteral("serverRetry"));
    m_serverRetry.setSingleShot(true);
    connect(&m_serverRetry, &QTimer::timeout, this, &CaptureRecovery::look);
}

CaptureRecovery::~CaptureRecovery()
{
    stop();
}

void CaptureRecovery::waitForServer()
{
    stop();
    m_wait = Wait::Server;
    m_serverRetryMs = kServerRetryFirstMs;
    m_serverRetry.start(m_serverRetryMs);
}

void CaptureRecovery::waitForDevice(const QString& uid)
{
    stop();
    m_wait = Wait::ChosenDevice;
    m_deviceUid = uid;
    AudioListenerId id = 0;
    if (m_hardware->addPropertyListener(kAudioSystemObject, kDevices, [this] { look(); }, &id) == kAudioOk)
        m_deviceListener = id;
}

void CaptureRecovery::stop()
{
    m_serverRetry.stop();
    removeDeviceListener();
    m_wait = Wait::None;
    m_lookAgain = false;
}

void CaptureRecovery::removeDeviceListener()
{
    if (m_deviceListener != 0)
        m_hardware->removePropertyListener(kAudioSystemObject, kDevices, m_deviceListener);
    m_deviceListener = 0;
}

void CaptureRecovery::look()
{
    if (m_wait == Wait::None)
        return;
    if (m_looking) {
        m_lookAgain = true;
        return;
    }
    m_looking = true;
    // The worker gets its own copy of the uid, because the member may change on the main thread
    // while the query runs.
    const QString uid = m_deviceUid;
    QMetaObject::invokeMethod(m_worker, [this, uid] {
        AudioStatus status = kAudioOk;
        bool listed = false;
        for (const AudioDevice& device : AudioProcessProbe::listOutputDevices(m_hardware, &status))
            listed = listed || device.uid == uid;
        QMetaObject::invokeMethod(this, [this, status, listed] { answered(status, listed); }, Qt::QueuedConnection);
    });
}

void CaptureRecovery::answered(AudioStatus status, bool deviceListed)
{
    m_looking = false;
    if (m_wait == Wait::None)
        return;
    if (status == kAudioNoServer)
        emit serverMissing();
    if (status != kAudioOk) {
        // No answer: look again later, each pause twice the last, up to the longest. A chosen device
        // is waited for no longer once the server itself is gone.
        if (m_wait == Wait::Server) {
            // The pauses run 1000, 2000, 4000 and then 5000 ms, since twice 4000 is cut to the
            // longest.
            m_serverRetryMs = std::min(2 * m_serverRetryMs, kServerRetryLongestMs);
            m_serverRetry.start(m_serverRetryMs);
        } else if (status == kAudioNoServer) {
            waitForServer();
        }
        return;
    }
    if (m_wait == Wait::Server || deviceListed) {
        // stop() resets m_wait, so the value is saved for the signal. Stopping before the emit
        // lets a connected slot begin a new wait without having it cancelled here.
        const Wait what = m_wait;
        stop();
        emit cameBack(what);
        return;
    }
    // The flag is cleared before the new look, so a change during that look can set it again.
    if (std::exchange(m_lookAgain, false))
        look();
}

} // namespace sonarglow
