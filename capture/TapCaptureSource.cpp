/*
 * Sets up the capture object with its timers and meter thread, switches the source and the
 * microphone, and decides how a lost capture comes back. A switch while running and an automatic
 * restart both go through stop() and then start(), because a tap is made for one source and
 * createTap() keeps an existing one. noteFailure() records the last error; recoverLater() reads it
 * to wait for a server, for the chosen output, or not at all, and CaptureRecovery signals
 * restartByItself() when the wait is over.
 */
#include "capture/TapCaptureSource.h"

#include "capture/AudioProcessProbe.h"
#include "capture/LogText.h"
#include "platform/audio/AudioClock.h"

namespace sonarglow {

TapCaptureSource::TapCaptureSource(QObject* parent, AudioHardware* hardware, AudioClock* clock)
    : AudioSource(parent)
    , m_hardware(hardware ? hardware : AudioHardware::instance())
    , m_clock(clock ? clock : AudioClock::instance())
    , m_ring(std::make_unique<SampleRing>())
    , m_input(m_hardware)
    , m_meter(m_hardware)
    , m_meterWorker(new QObject)
{
    // Children, so the diagnostics and tests can find them by name.
    m_rebuildTimer.setParent(this);
    m_rebuildTimer.setObjectName(QStringLiteral("rebuildTimer"));
    m_meterDebounce.setParent(this);
    m_meterDebounce.setObjectName(QStringLiteral("meterDebounce"));
    m_meterTimer.setParent(this);
    m_meterTimer.setObjectName(QStringLiteral("meterTimer"));
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(250);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &TapCaptureSource::rebuildAfterHardwareChange);
    m_meterDebounce.setSingleShot(true);
    m_meterDebounce.setInterval(400);
    connect(&m_meterDebounce, &QTimer::timeout, this, &TapCaptureSource::dispatchMeterRefresh);
    m_meterTimer.setInterval(15000);
    connect(&m_meterTimer, &QTimer::timeout, this, &TapCaptureSource::dispatchMeterRefresh);
    connect(&m_recovery, &CaptureRecovery::cameBack, this, &TapCaptureSource::restartByItself);
    connect(&m_recovery, &CaptureRecovery::serverMissing, this, [this] { m_noServer = true; });

    m_meterThread.setParent(this);
    m_meterThread.setObjectName(QStringLiteral("sonarglow.meter"));
    // The worker has no parent because Qt does not move an object with a parent to another thread.
    m_meterWorker->moveToThread(&m_meterThread);
    connect(&m_meterThread, &QThread::finished, m_meterWorker, &QObject::deleteLater);
    m_meterThread.start(QThread::InheritPriority);
}

TapCaptureSource::~TapCaptureSource()
{
    // Queued refreshes use this object, so the thread must have ended before the members go;
    // wait() lets a running refresh finish.
    stop();
    m_meterThread.quit();
    m_meterThread.wait();
}

void TapCaptureSource::setPermissionState(PermissionState state)
{
    if (state == m_permission)
        return;
    m_permission = state;
    emit permissionStateChanged(int(state));
}

bool TapCaptureSource::setSourceDeviceUid(const QString& uid)
{
    if (uid == m_sourceUid)
        return true;
    // While stopped, the choice is only stored for the next start(). A UID that is not connected
    // is no failure in itself, as createTap() then takes the whole mix.
    m_sourceUid = uid;
    if (m_running) {
        stop();
        if (!start()) {
            qWarning("sonarglow: could not switch source, falling back to the system mix");
            m_sourceUid.clear();
            // A failed start can leave a tap whose UID could not be read; it is destroyed here so
            // that the second try makes a new one.
            stop();
            start();
            emit sourceChanged(QString());
            return false;
        }
    }
    emit sourceChanged(m_sourceUid);
    return true;
}

bool TapCaptureSource::setInputEnabled(bool on)
{
    if (on == m_inputEnabled)
        return true;
    m_inputEnabled = on;
    if (!on) {
        m_input.stop();
        return true;
    }
    // The input runs whether or not the tap does.
    if (m_input.start())
        return true;
    m_inputEnabled = false;
    return false;
}

quint64 TapCaptureSource::micBacklogFrames() const
{
    return m_inputEnabled ? m_input.backlogFrames() : 0;
}

void TapCaptureSource::noteFailure(AudioStatus status)
{
    m_lastFailure = status;
    m_noServer = status == kAudioNoServer;
}

// A rebuild that fails keeps its tap, while a start that fails to get its stream running has
// destroyed it, so a nonzero tapId marks a capture that was lost.
void TapCaptureSource::recoverLater()
{
    if (m_lastFailure == kAudioNoServer) {
        m_recovery.waitForServer();
        return;
    }
    // Only a chosen output that went away while the server stayed is waited for; one missing at the
    // start is replaced by the whole mix.
    if (m_running || m_sourceUid.isEmpty() || !m_deviceNote.isEmpty() || m_tap.tapId == 0)
        return;
    for (const AudioDevice& device : AudioProcessProbe::listOutputDevices(m_hardware)) {
        if (device.uid == m_sourceUid)
            return;
    }
    m_recovery.waitForDevice(m_sourceUid);
}

void TapCaptureSource::restartByItself(CaptureRecovery::Wait what)
{
    if (what == CaptureRecovery::Wait::Server && formatEpoch() > 0)
        qInfo("sonarglow: a sound server answers again; restarting the capture");
    else if (what == CaptureRecovery::Wait::Server)
        qInfo("sonarglow: a sound server answers; starting the capture");
    else
        qInfo("sonarglow: output %s is back; capturing it again", qUtf8Printable(logText(m_sourceUid)));
    // Releases the tap a lost capture kept. If start() fails it has called recoverLater() itself,
    // so the wait is renewed where one applies.
    stop();
    if (start())
        emit captureRestarted();
}

} // namespace sonarglow
