// Starting, rebuilding and stopping the capture stream: the tap, its aggregate device with the IO
// procedure, the listeners whose changes rebuild it, and what the IO thread does with each block.
#include "capture/TapCaptureSource.h"

#include "analysis/LevelFunctions.h"
#include "capture/AudioProcessProbe.h"
#include "capture/CaptureDownmix.h"
#include "capture/LogText.h"
#include "platform/audio/AudioClock.h"

#include <QUuid>

#include <cmath>
#include <utility>

namespace sonarglow {

namespace {

const QString kTapName = QStringLiteral("sonarglow System Audio");
const QString kAggregateName = QStringLiteral("sonarglow Analyzer");
const QString kAggregateUidPrefix = QStringLiteral("com.quarrytone.sonarglow.agg.");
// Frames per IO block asked for in startIo(): at 48000 Hz, 512 frames last about 10.7 ms.
constexpr quint32 kIoBufferFrames = 512;
constexpr int kFirstCallbackWaitMs = 1500;
constexpr int kFirstCallbackPollMs = 25;

const QString kNoServer = QStringLiteral("no sound server is reachable");

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A failure's status at the end of its message, with what it means where the hardware says.
QString withStatus(const QString& message, AudioStatus status)
{
    // With no text for the status, message "x" and status 5 give "x (5)"; with a text "t" they
    // give "x: t (5)".
    const QString reason = audioStatusText(status);
    return reason.isEmpty() ? QStringLiteral("%1 (%2)").arg(message).arg(status)
                            : QStringLiteral("%1: %2 (%3)").arg(message, reason).arg(status);
}

} // namespace

// Makes the tap, then tries two aggregates: one with the tap alone, then one that also holds the
// output device. It blocks the calling thread for up to about 1.5 s while it waits for the first
// callback. On success the listeners and the meter run as well.
bool TapCaptureSource::start()
{
    if (m_running)
        return true;
    // Cancels a pending wait, so that recovery does not restart a capture that is being started
    // here.
    m_recovery.stop();
    m_lastFailure = kAudioOk;
    // A previous stop() left this set, and renderCallback() drops each block while it is, so it
    // must be cleared before the IO starts.
    m_stopping.store(false, std::memory_order_release);
    // Must come before createTap(): the sweep goes by name, and a tap made here bears a name it
    // matches.
    sweepOrphanedTaps();
    if (!createTap()) {
        setPermissionState(PermissionState::LikelyDenied);
        recoverLater();
        return false;
    }

    refreshOutputDevice();
    m_includesOutput = false;
    bool tapOnlyRunning = buildAggregate(false) && startIo();
    if (tapOnlyRunning && m_callbacks.load(std::memory_order_relaxed) == 0) {
        // The count covers every callback since construction: once any capture delivered, no wait.
        const qint64 started = m_clock->elapsedMs();
        while (m_callbacks.load(std::memory_order_relaxed) == 0
               && m_clock->elapsedMs() - started < kFirstCallbackWaitMs)
            m_clock->sleepMs(kFirstCallbackPollMs);
    }
    // Only a tap-only aggregate that is running and has ever called back is kept.
    if (!tapOnlyRunning || m_callbacks.load(std::memory_order_relaxed) == 0) {
        qInfo("sonarglow: the capture delivered nothing within 1.5 s; trying again clocked by the output device");
        // Both calls do nothing for a step the first attempt did not reach, so this serves a
        // failed build, a failed start and a silent stream alike.
        stopIo();
        destroyAggregate();
        m_includesOutput = true;
        // This attempt is not checked for callbacks: it counts as running once the device has
        // started.
        if (!(buildAggregate(true) && startIo())) {
            m_description = m_lastFailure == kAudioNoServer
                ? kNoServer
                : QStringLiteral("could not start the capture of %1").arg(targetText());
            // No stopIo() is needed, since startIo() removes its own procedure when it fails. With
            // the tap destroyed too, recoverLater() can only wait for a server here, not for a
            // device.
            destroyAggregate();
            destroyTap();
            recoverLater();
            return false;
        }
    }

    m_description = targetText();
    if (m_includesOutput)
        m_description += QStringLiteral(" (clocked by the output device)");
    if (!m_deviceNote.isEmpty())
        m_description += QStringLiteral(" — ") + m_deviceNote;
    m_noServer = false;

    // Installed once the attempts are over, because the listeners attach to the aggregate, output
    // device and tap ids that are in use now.
    installListeners();
    m_meter.setEnabled(true);
    if (!m_stopping.load(std::memory_order_acquire))
        dispatchMeterRefresh();
    m_meterTimer.start();

    m_running = true;
    setPermissionState(PermissionState::Probing);
    return true;
}

void TapCaptureSource::sweepOrphanedTaps()
{
    quint32 size = 0;
    if (m_hardware->propertyDataSize(kAudioSystemObject, {AudioProperty::TapList}, &size) != kAudioOk || size == 0)
        return;
    QList<AudioObjectId> taps;
    if (m_hardware->read(kAudioSystemObject, {AudioProperty::TapList}, &taps) != kAudioOk)
        return;
    for (AudioObjectId tap : std::as_const(taps)) {
        AudioTapDescription description;
        // A tap that cannot be read is passed over, so one that vanished after the listing does
        // not end the sweep.
        if (m_hardware->read(tap, {AudioProperty::TapDescription}, &description) != kAudioOk)
            continue;
        // The prefix also matches kTapName, in upper or lower case.
        if (!description.name.startsWith(QLatin1String("sonarglow"), Qt::CaseInsensitive))
            continue;
        qInfo("sonarglow: closing a capture left over from an earlier run");
        m_hardware->destroyTap(tap);
    }
}

bool TapCaptureSource::createTap()
{
    if (m_tap.tapId != 0)
        return true;
    // The note doubles as a flag: targetText(), recoverLater() and the rebuild read an empty note
    // with a chosen UID as "this output is the one tapped".
    m_deviceNote.clear();
    // The whole mix is the starting point; it is replaced only when the chosen output is listed
    // now.
    AudioTapDescription description = AudioTapDescription::globalExcluding({});
    if (!m_sourceUid.isEmpty()) {
        bool connected = false;
        for (const AudioDevice& device : AudioProcessProbe::listOutputDevices(m_hardware))
            connected = connected || device.uid == m_sourceUid;
        if (connected) {
            description = AudioTapDescription::deviceExcluding({}, m_sourceUid, 0);
        } else {
            m_deviceNote = QStringLiteral("device %1 is not connected, using the system mix").arg(m_sourceUid);
            qInfo("sonarglow: %s", qUtf8Printable(logText(m_deviceNote)));
        }
    }
    description.name = kTapName;
    description.uuid = QUuid::createUuid();
    description.isPrivate = true;
    description.muteBehaviour = AudioTapDescription::MuteBehaviour::Unmuted;

    AudioObjectId tap = 0;
    const AudioStatus status = m_hardware->createTap(description, &tap);
    if (status == kAudioOk && tap != 0) {
        // Stored before the UID is read, so that stop() can still destroy the tap when that read
        // fails.
        m_tap.tapId = tap;
        QString uid;
        if (m_hardware->read(tap, {AudioProperty::TapUid}, &uid) != kAudioOk || uid.isEmpty()) {
            m_description = QStringLiteral("could not capture %1: the sound server gave the capture no id")
                                .arg(targetText());
            return false;
        }
        m_tap.tapUid = uid;
        return true;
    }
    // A call that reports success but gives no id is treated as a general failure, here and for
    // the aggregate and the IO procedure.
    noteFailure(status == kAudioOk ? kAudioFailed : status);
    if (m_lastFailure == kAudioNoServer) {
        m_description = kNoServer;
        qWarning("sonarglow: %s", qUtf8Printable(withStatus(QStringLiteral("could not start the capture"), status)));
    } else {
        m_description = withStatus(QStringLiteral("could not capture %1").arg(targetText()), status);
        qWarning("sonarglow: %s", qUtf8Printable(logText(m_description)));
    }
    return false;
}

// Sets the id and the UID together, so neither is left from an earlier device. A failed read gives
// 0 or an empty text, which the users of these fields test for before they touch the device.
void TapCaptureSource::refreshOutputDevice()
{
    quint32 device = 0;
    if (m_hardware->read(kAudioSystemObject, {AudioProperty::DefaultOutputDevice}, &device) != kAudioOk)
        device = 0;
    m_tap.outputDeviceId = device;
    m_tap.outputUid.clear();
    if (device != 0 && m_hardware->read(device, {AudioProperty::DeviceUid}, &m_tap.outputUid) != kAudioOk)
        m_tap.outputUid.clear();
}

// Opens an aggregate around the existing tap and settles the sample rate. The previous aggregate
// must be destroyed first, because aggregateId is overwritten. If a check fails after creation,
// the new one is destroyed again, so a false result leaves none open.
bool TapCaptureSource::buildAggregate(bool includeOutput)
{
    if (m_tap.tapUid.isEmpty())
        return false;
    AudioAggregateDescription description;
    // Each aggregate gets a UID of its own, so one built during a rebuild does not share the UID
    // of the one just destroyed.
    description.uid = kAggregateUidPrefix + freshUuid();
    description.name = kAggregateName;
    description.isPrivate = true;
    description.stacked = false;
    description.taps = {AudioAggregateDescription::Tap{m_tap.tapUid, false}};
    if (includeOutput && !m_tap.outputUid.isEmpty()) {
        description.subdevices = {m_tap.outputUid};
        // As master, the output device gives the aggregate its clock; otherwise the tap is its
        // only member.
        description.master = m_tap.outputUid;
    }
    AudioObjectId aggregate = 0;
    const AudioStatus status = m_hardware->createAggregateDevice(description, &aggregate);
    if (status != kAudioOk || aggregate == 0) {
        noteFailure(status == kAudioOk ? kAudioFailed : status);
        qWarning("sonarglow: %s",
                 qUtf8Printable(withStatus(QStringLiteral("could not open a capture stream"), m_lastFailure)));
        return false;
    }
    m_tap.aggregateId = aggregate;
    AudioStreamConfiguration streams;
    // An aggregate without input channels would have nothing to hand to the IO procedure, so it
    // counts as a failed build.
    if (m_hardware->read(aggregate, {AudioProperty::StreamConfiguration, AudioScope::Input}, &streams) != kAudioOk
        || streams.totalChannels() == 0) {
        destroyAggregate();
        return false;
    }
    double rate = 0;
    // The rate comes from the aggregate, else from the default output, else it is 48000. Writing
    // !(rate > 0) instead of rate <= 0 also turns away NaN.
    if (m_hardware->read(aggregate, {AudioProperty::NominalSampleRate}, &rate) != kAudioOk || !(rate > 0)) {
        rate = 0;
        if (m_tap.outputDeviceId != 0
            && m_hardware->read(m_tap.outputDeviceId, {AudioProperty::NominalSampleRate}, &rate) != kAudioOk)
            rate = 0;
        if (!(rate > 0))
            rate = 48000;
    }
    m_rate = rate;
    // The microphone is given the same rate as the tap, also while it is off, so a later start of
    // the input already has it.
    m_input.setTargetRate(rate);
    return true;
}

bool TapCaptureSource::startIo()
{
    if (m_tap.aggregateId == 0)
        return false;
    // The result is not checked: if the size is refused, the capture goes on with the block size
    // the device has.
    m_hardware->setPropertyData(m_tap.aggregateId, {AudioProperty::BufferFrameSize}, kIoBufferFrames);
    AudioIoProcId proc = 0;
    // The procedure gets this object as a raw pointer, so it must be gone before the object is;
    // the destructor sees to that through stop().
    const AudioStatus made = m_hardware->createIoProc(m_tap.aggregateId, &TapCaptureSource::ioProc, this, &proc);
    if (made != kAudioOk || proc == 0) {
        noteFailure(made == kAudioOk ? kAudioFailed : made);
        return false;
    }
    m_tap.ioProcId = proc;
    if (const AudioStatus started = m_hardware->startDevice(m_tap.aggregateId, proc); started != kAudioOk) {
        noteFailure(started);
        // Undone here and the id set to 0, so that a later stopIo() does not touch a procedure
        // that no longer exists.
        m_hardware->destroyIoProc(m_tap.aggregateId, proc);
        m_tap.ioProcId = 0;
        return false;
    }
    // Raised for each started stream, even at an unchanged rate. When the first attempt in start()
    // runs but stays silent and the second starts, the epoch goes up by 2 and formatChanged is
    // emitted twice.
    m_epoch.fetch_add(1, std::memory_order_release);
    emit formatChanged(m_rate, m_epoch.load(std::memory_order_acquire));
    return true;
}

void TapCaptureSource::stopIo()
{
    if (m_tap.aggregateId == 0 || m_tap.ioProcId == 0)
        return;
    // The device is stopped before its procedure is destroyed; startIo() made them in the opposite
    // order.
    m_hardware->stopDevice(m_tap.aggregateId, m_tap.ioProcId);
    m_hardware->destroyIoProc(m_tap.aggregateId, m_tap.ioProcId);
    m_tap.ioProcId = 0;
}

void TapCaptureSource::destroyAggregate()
{
    if (m_tap.aggregateId == 0)
        return;
    m_hardware->destroyAggregateDevice(m_tap.aggregateId);
    m_tap.aggregateId = 0;
}

void TapCaptureSource::destroyTap()
{
    if (m_tap.tapId != 0)
        m_hardware->destroyTap(m_tap.tapId);
    m_tap.tapId = 0;
    // An empty UID makes buildAggregate() refuse until a new tap is made.
    m_tap.tapUid.clear();
}

void TapCaptureSource::installListeners()
{
    // A change in the process list only concerns the meters; the other listeners lead to a rebuild
    // of the stream.
    addListener(kAudioSystemObject, AudioProperty::ProcessObjectList, &TapCaptureSource::restartMeterDebounce);
    addListener(kAudioSystemObject, AudioProperty::DefaultOutputDevice, &TapCaptureSource::noteHardwareChange);
    addListener(kAudioSystemObject, AudioProperty::Devices, &TapCaptureSource::noteHardwareChange);
    // Tied to this device id, which is why a rebuild removes the listeners and installs them
    // again.
    if (m_tap.outputDeviceId != 0)
        addListener(m_tap.outputDeviceId, AudioProperty::NominalSampleRate, &TapCaptureSource::noteHardwareChange);
    if (m_tap.aggregateId != 0)
        addListener(m_tap.aggregateId, AudioProperty::DeviceIsAlive, &TapCaptureSource::noteHardwareChange);
    if (m_tap.tapId != 0)
        addListener(m_tap.tapId, AudioProperty::TapFormat, &TapCaptureSource::noteHardwareChange);
}

void TapCaptureSource::addListener(AudioObjectId object, AudioProperty property,
                                   void (TapCaptureSource::*reaction)())
{
    const AudioPropertyAddress address{property};
    AudioListenerId id = 0;
    // Only accepted listeners are recorded, so removeListeners() works with ids the hardware gave
    // out.
    if (m_hardware->addPropertyListener(object, address, [this, reaction] { (this->*reaction)(); }, &id) == kAudioOk)
        m_tap.listeners.append(Listener{object, address, id});
}

void TapCaptureSource::removeListeners()
{
    for (const Listener& listener : std::as_const(m_tap.listeners))
        m_hardware->removePropertyListener(listener.object, listener.address, listener.id);
    m_tap.listeners.clear();
}

void TapCaptureSource::noteHardwareChange()
{
    // Each change starts the 250 ms again: changes at 0, 100 and 200 ms lead to one rebuild at 450
    // ms.
    if (m_running && !m_stopping.load(std::memory_order_acquire))
        m_rebuildTimer.start();
}

// Replaces the aggregate but keeps the tap, whose UID goes into the new one. If both kinds of
// aggregate fail, the capture is marked as lost and handed to recoverLater().
void TapCaptureSource::rebuildAfterHardwareChange()
{
    if (!m_running || m_stopping.load(std::memory_order_acquire))
        return;
    const AudioObjectId oldDevice = m_tap.outputDeviceId;
    const double oldRate = m_rate;
    refreshOutputDevice();
    double newRate = 0;
    // A missing device or failed read gives 0, which is far from a usable old rate and so leads to
    // a rebuild.
    if (m_tap.outputDeviceId == 0
        || m_hardware->read(m_tap.outputDeviceId, {AudioProperty::NominalSampleRate}, &newRate) != kAudioOk)
        newRate = 0;
    // A tapped device that went away ends the aggregate while the default output stays as it was.
    quint32 alive = 0;
    const bool aggregateAlive =
        m_hardware->read(m_tap.aggregateId, {AudioProperty::DeviceIsAlive}, &alive) == kAudioOk && alive != 0;
    // Ends the many notifications that do not matter, such as an unrelated device being plugged
    // in. A step from 44100 to 48000 Hz differs by 3900 and passes on to the rebuild; differences
    // under 1 Hz count as no change.
    if (m_tap.outputDeviceId == oldDevice && std::abs(newRate - oldRate) < 1.0 && aggregateAlive)
        return;
    qInfo("sonarglow: the output device changed; restarting the capture (%.0f -> %.0f Hz)", oldRate, newRate);

    // The listeners go first, so that tearing down the aggregate is not reported as one more
    // hardware change.
    removeListeners();
    stopIo();
    destroyAggregate();
    // The tap-only aggregate first, then the one that includes the output device.
    m_lastFailure = kAudioOk;
    // Unlike start(), this does not wait for a callback: the first aggregate that starts is kept.
    for (const bool includeOutput : {false, true}) {
        m_includesOutput = includeOutput;
        if (buildAggregate(includeOutput)) {
            if (startIo()) {
                // It may capture another output now, so it says which.
                const QString note = m_deviceNote.isEmpty() ? QString() : QStringLiteral(" — ") + m_deviceNote;
                m_description = targetText()
                    + (includeOutput ? QStringLiteral(" (clocked by the output device)") : QString()) + note;
                installListeners();
                return;
            }
            // Without this the second pass would overwrite aggregateId and the first aggregate
            // would stay open.
            destroyAggregate();
        }
    }
    // Must be false before recoverLater(), which does not wait for a device while the capture
    // runs. The tap is left in place on purpose: its id marks the capture as lost, and the next
    // stop() destroys it.
    m_running = false;
    if (m_lastFailure == kAudioNoServer) {
        m_description = QStringLiteral("lost: ") + kNoServer;
        qInfo("sonarglow: capture %s; capturing again once one answers", qUtf8Printable(m_description));
    } else if (!m_sourceUid.isEmpty() && m_deviceNote.isEmpty()) {
        m_description = QStringLiteral("lost: the output %1 went away").arg(m_sourceUid);
        qInfo("sonarglow: capture %s; capturing it again when it is back", qUtf8Printable(logText(m_description)));
    } else {
        m_description = QStringLiteral("lost: could not restart after the output device changed");
        qInfo("sonarglow: capture %s", qUtf8Printable(m_description));
    }
    recoverLater();
}

void TapCaptureSource::stop()
{
    m_recovery.stop();
    // A lost capture is not running but still holds its tap, so only the absence of both means
    // there is nothing to release.
    if (!m_running && m_tap.tapId == 0)
        return;
    // Set before anything is torn down: from here the IO thread drops its blocks and no new meter
    // refresh or rebuild is begun.
    m_stopping.store(true, std::memory_order_release);
    m_rebuildTimer.stop();
    m_meterDebounce.stop();
    m_meterTimer.stop();
    m_meter.stop();
    // Released from the outside in: listeners, IO, the aggregate that uses the tap, then the tap.
    // The microphone input is not touched and keeps running.
    removeListeners();
    stopIo();
    destroyAggregate();
    destroyTap();
    m_running = false;
}

void TapCaptureSource::ioProc(const AudioBufferList* input, AudioBufferList* output, void* context)
{
    static_cast<TapCaptureSource*>(context)->renderCallback(input, output);
}

// IO thread: no locks, no allocation, no logging.
void TapCaptureSource::renderCallback(const AudioBufferList* input, AudioBufferList* output)
{
    // Comes before the early returns below, so it is done for each block, also while stopping.
    silenceOutputBuffers(output);
    // Counted before the input is looked at: start() waits for the procedure to be called at all,
    // not for sound.
    m_callbacks.fetch_add(1, std::memory_order_relaxed);
    if (m_stopping.load(std::memory_order_acquire) || !input || input->count == 0)
        return;
    // A fixed array on the stack, because this thread must not allocate.
    float mono[kMaxCaptureFrames];
    const unsigned frames = downmixCaptureBuffers(input, mono);
    if (frames == 0)
        return;
    // A full ring drops the whole block, so m_overruns counts blocks, not samples. The ring holds
    // 65536 samples, which is 128 blocks of 512 or about 1.37 s at 48000 Hz. The push precedes the
    // wake-up, so the woken consumer finds the loud block already published.
    if (!m_ring->push(mono, frames)) {
        m_overruns.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Sound after long silence: the analysis, ticking slowly, looks at once.
    if (m_ring->wakeOnSound.load(std::memory_order_relaxed) && rmsDb(mono, frames) >= kQuietLevelDb)
        m_ring->wakeConsumer();
}

} // namespace sonarglow
