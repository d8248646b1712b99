// What the menu and the status show: what is captured in a user's words, the playing processes with
// their meter levels (and which of them the meter thread follows), and the output devices.
#include "capture/TapCaptureSource.h"

#include "capture/ApplicationGrouping.h"
#include "capture/AudioProcessProbe.h"
#include "capture/LogText.h"

namespace sonarglow {

QString TapCaptureSource::captureDescription() const
{
    // The microphone part is added when the text is read, so switching the input on or off needs
    // no new m_description.
    if (m_running && m_inputEnabled)
        return m_description + QStringLiteral(", with the microphone");
    return m_description;
}

QString TapCaptureSource::targetText() const
{
    QString server;
    if (m_hardware->read(kAudioSystemObject, {AudioProperty::Name}, &server) != kAudioOk || server.isEmpty())
        server.clear();
    const QString on = server.isEmpty() ? QString() : QStringLiteral(" on ") + server;
    // An empty m_deviceNote means createTap() found the chosen device. With a note set the tap
    // fell back to the whole mix, so the text below describes the default output although
    // m_sourceUid is still set.
    if (!m_sourceUid.isEmpty() && m_deviceNote.isEmpty()) {
        for (const AudioDevice& device : AudioProcessProbe::listOutputDevices(m_hardware)) {
            if (device.uid == m_sourceUid)
                return QStringLiteral("the output %1").arg(device.name) + on;
        }
        // A chosen output that is no longer listed has no name to look up, so its UID stands in.
        return QStringLiteral("the output %1").arg(m_sourceUid) + on;
    }
    // The default output now: the whole mix follows it.
    quint32 output = 0;
    QString name;
    if (m_hardware->read(kAudioSystemObject, {AudioProperty::DefaultOutputDevice}, &output) == kAudioOk && output != 0
        && m_hardware->read(output, {AudioProperty::Name}, &name) == kAudioOk && !name.isEmpty())
        return QStringLiteral("the whole mix of %1").arg(name) + on;
    return QStringLiteral("the whole mix") + on;
}

QList<AudioProcess> TapCaptureSource::audioProcesses() const
{
    QList<AudioProcess> processes = AudioProcessProbe::listProcesses(m_hardware);
    for (AudioProcess& process : processes) {
        // Looked up by object id, not by position: this list is read afresh and may differ from
        // the one the meter thread last chose from.
        process.levelDb = m_meter.levelDb(process.objectId);
        process.audible = m_meter.isAudible(process.objectId);
    }
    return ApplicationGrouping::markRepresentatives(processes, &AudioProcessProbe::appNameForBundleId);
}

QList<AudioDevice> TapCaptureSource::audioDevices() const
{
    AudioStatus status = kAudioOk;
    QList<AudioDevice> devices = AudioProcessProbe::listOutputDevices(m_hardware, &status);
    // Overwrites what the last start or rebuild noted, on success as well; the field is mutable
    // because this method is const.
    m_noServer = status == kAudioNoServer;
    return devices;
}

void TapCaptureSource::restartMeterDebounce()
{
    // Starting a running timer begins its 400 ms again: changes at 0, 100 and 300 ms give one
    // refresh at 700 ms.
    m_meterDebounce.start();
}

void TapCaptureSource::dispatchMeterRefresh()
{
    if (m_stopping.load(std::memory_order_acquire))
        return;
    // The worker lives on the meter thread, so the lambda is queued there and the process listing
    // does not hold up the caller.
    QMetaObject::invokeMethod(m_meterWorker, [this] { refreshMeterProcesses(); });
}

// Meter thread: which applications to meter, whole, in the meter's slots.
void TapCaptureSource::refreshMeterProcesses()
{
    const ApplicationGrouping::MeterChoice choice = ApplicationGrouping::chooseForMeter(
        AudioProcessProbe::listProcesses(m_hardware), &AudioProcessProbe::appNameForBundleId,
        AudioLevelMeter::kSlots);
    m_meter.setProcesses(choice.processes);
    if (!qEnvironmentVariableIsSet("SONARGLOW_METER_DEBUG"))
        return;
    qInfo("sonarglow: metering %d process(es) across %d app(s): %s", int(choice.processes.size()),
          int(choice.metered.size()), qUtf8Printable(logText(choice.metered.join(QStringLiteral(", ")))));
    if (!choice.skipped.isEmpty())
        qInfo("sonarglow: no meter slots left for %d app(s): %s", int(choice.skipped.size()),
              qUtf8Printable(logText(choice.skipped.join(QStringLiteral(", ")))));
}

} // namespace sonarglow
