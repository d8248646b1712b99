/*
 * Measures how loud each chosen process is by giving it a private tap and joining the taps in one
 * aggregate device, whose IO procedure updates a level per slot. A changed process list remakes
 * the aggregate but keeps the taps of processes that stay. Readers find a process's slot in the
 * published order, then load that slot's atomic level. One lock serialises changes to the setup, a
 * second covers the published order, and the IO procedure takes neither.
 */
#include "capture/AudioLevelMeter.h"

#include "capture/CaptureDownmix.h"
#include "capture/MeterLevels.h"
#include "platform/audio/AudioHardware.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace sonarglow {

namespace {

const QString kAggregateName = QStringLiteral("sonarglow Meter");
const QString kAggregateUidPrefix = QStringLiteral("com.quarrytone.sonarglow.meter.");
constexpr quint32 kMeterBufferFrames = 4096;
// As a linear level this is -120 dB, the floor levelDb returns.
constexpr float kSilentLevel = 1e-6f;
constexpr float kAudibleDb = -80.0f;

struct MeterTap {
    AudioObjectId tapId = 0;
    QString uid;
};

} // namespace

// These methods do not take m_rebuildLock themselves: setProcesses and stop hold it around them,
// and as QMutex is not recursive, locking it again inside would deadlock.
struct AudioLevelMeter::Private {
    explicit Private(AudioHardware* hardware) : m_hardware(hardware) {}

    AudioHardware* m_hardware;
    QMutex m_rebuildLock;
    bool m_enabled = true;
    QHash<quint32, MeterTap> m_taps;
    // The index here is the slot in m_levels. m_lastRequest may be longer, as it also keeps
    // processes that could not be tapped.
    QList<quint32> m_published;
    QList<quint32> m_lastRequest;
    AudioObjectId m_aggregateId = 0;
    AudioIoProcId m_ioProcId = 0;
    mutable QMutex m_levelsLock;
    std::array<std::atomic<float>, kSlots> m_levels{};

    void tearDown();
    void destroyAggregate();
    void rebuild(const QList<quint32>& wanted);
    int slotOf(quint32 process) const;
    float level(quint32 process) const;

    static void ioProc(const AudioBufferList* input, AudioBufferList* output, void* context);
};

AudioLevelMeter::AudioLevelMeter(AudioHardware* hardware)
    : d(std::make_unique<Private>(hardware ? hardware : AudioHardware::instance()))
{
}

AudioLevelMeter::~AudioLevelMeter()
{
    d->tearDown();
}

// Undoes the setup in reverse: stop, remove the procedure, remove the device. The ids are zeroed
// on the way, so it also suits a half-built aggregate and a second call.
void AudioLevelMeter::Private::destroyAggregate()
{
    if (m_aggregateId == 0)
        return;
    if (m_ioProcId != 0) {
        m_hardware->stopDevice(m_aggregateId, m_ioProcId);
        m_hardware->destroyIoProc(m_aggregateId, m_ioProcId);
        m_ioProcId = 0;
    }
    m_hardware->destroyAggregateDevice(m_aggregateId);
    m_aggregateId = 0;
}

void AudioLevelMeter::Private::tearDown()
{
    // The aggregate refers to the taps, so it goes before them.
    destroyAggregate();
    for (const MeterTap& tap : std::as_const(m_taps))
        m_hardware->destroyTap(tap.tapId);
    m_taps.clear();
    {
        QMutexLocker locker(&m_levelsLock);
        m_published.clear();
    }
    // Forgetting the request lets the same list, sent again after a failed rebuild, be tried anew
    // instead of passing as unchanged.
    m_lastRequest.clear();
    for (std::atomic<float>& level : m_levels)
        level.store(0.0f, std::memory_order_relaxed);
}

void AudioLevelMeter::setProcesses(const QList<quint32>& processes)
{
    // Cut before sorting, so the caller's first kSlots entries win, not the lowest ids. Sorting
    // makes {9, 4} and {4, 9} the same request, which spares a rebuild.
    QList<quint32> wanted = processes.mid(0, kSlots);
    std::sort(wanted.begin(), wanted.end());
    QMutexLocker locker(&d->m_rebuildLock);
    // Not QList's ==: for two empty lists of which one still holds its storage it hands a null pointer
    // to memcmp.
    if (!d->m_enabled || std::ranges::equal(wanted, d->m_lastRequest))
        return;
    if (wanted.isEmpty())
        d->tearDown();
    else
        d->rebuild(wanted);
}

void AudioLevelMeter::Private::rebuild(const QList<quint32>& wanted)
{
    QElapsedTimer clock;
    clock.start();
    destroyAggregate();
    const qint64 destroyMs = clock.elapsed();

    int removed = 0;
    // With taps for {4, 9} and {9, 12} wanted, the tap of 4 is destroyed here, that of 9 is kept,
    // and 12 gets a new one below.
    for (auto it = m_taps.begin(); it != m_taps.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        m_hardware->destroyTap(it->tapId);
        it = m_taps.erase(it);
        ++removed;
    }
    int added = 0;
    for (quint32 process : wanted) {
        if (m_taps.contains(process))
            continue;
        AudioTapDescription description = AudioTapDescription::mixdownOf({process});
        description.name = QStringLiteral("sonarglow Meter %1").arg(process);
        description.uuid = QUuid::createUuid();
        description.isPrivate = true;
        description.muteBehaviour = AudioTapDescription::MuteBehaviour::Unmuted;
        AudioObjectId tap = 0;
        if (m_hardware->createTap(description, &tap) != kAudioOk || tap == 0)
            continue; // not metered
        QString uid;
        if (m_hardware->read(tap, {AudioProperty::TapUid}, &uid) != kAudioOk || uid.isEmpty()) {
            // This tap is not in m_taps yet, so tearDown would never find it.
            m_hardware->destroyTap(tap);
            continue;
        }
        m_taps.insert(process, MeterTap{tap, uid});
        ++added;
    }
    const qint64 tapsMs = clock.elapsed() - destroyMs;

    QList<quint32> order;
    AudioAggregateDescription description;
    description.uid = kAggregateUidPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    description.name = kAggregateName;
    description.isPrivate = true;
    description.stacked = false;
    for (quint32 process : wanted) {
        const auto tap = m_taps.constFind(process);
        if (tap == m_taps.constEnd())
            continue;
        // Both lists grow together, so a process's index in order is that of its tap. If 7 of {4,
        // 7, 9} has no tap, 9 takes slot 1.
        order.append(process);
        description.taps.append({tap->uid, false});
    }
    if (order.isEmpty()) {
        tearDown();
        return;
    }
    AudioObjectId aggregate = 0;
    if (m_hardware->createAggregateDevice(description, &aggregate) != kAudioOk || aggregate == 0) {
        tearDown();
        return;
    }
    // Stored at once, so that tearDown can remove the device if a later step fails.
    m_aggregateId = aggregate;
    m_hardware->setPropertyData(aggregate, {AudioProperty::BufferFrameSize}, kMeterBufferFrames);
    AudioIoProcId proc = 0;
    // The procedure gets this object as its context, so it must be destroyed before the object is;
    // the destructor's tearDown sees to that.
    if (m_hardware->createIoProc(aggregate, &Private::ioProc, this, &proc) != kAudioOk || proc == 0) {
        tearDown();
        return;
    }
    m_ioProcId = proc;
    const qint64 createMs = clock.elapsed() - destroyMs - tapsMs;

    // A process that stays metered goes on from its level; the old procedure is gone, the new one not
    // yet started, so nothing writes the levels meanwhile.
    std::array<float, kSlots> carried{};
    {
        // Levels are gathered in a copy first because slots shift. Going from {4, 9} with 0.2 and
        // 0.5 to {2, 4, 9} gives 0, 0.2 and 0.5; writing in place would zero slot 0 before the
        // level of 4 was read.
        QMutexLocker locker(&m_levelsLock);
        for (qsizetype i = 0; i < order.size(); ++i) {
            const qsizetype old = m_published.indexOf(order[i]);
            carried[size_t(i)] =
                old >= 0 && old < kSlots ? m_levels[size_t(old)].load(std::memory_order_relaxed) : 0.0f;
        }
        for (int i = 0; i < kSlots; ++i)
            m_levels[size_t(i)].store(carried[size_t(i)], std::memory_order_relaxed);
        m_published = order;
    }

    if (m_hardware->startDevice(aggregate, proc) != kAudioOk) {
        tearDown();
        return;
    }
    // Noted only after a successful start, so a failed attempt does not block the next one.
    m_lastRequest = wanted;
    if (qEnvironmentVariableIsSet("SONARGLOW_METER_DEBUG")) {
        const qint64 startMs = clock.elapsed() - destroyMs - tapsMs - createMs;
        qInfo("sonarglow: meter rebuilt in %lld ms (+%d stream(s), -%d, holding %lld) [destroy %lld, streams %lld, create "
              "%lld, start %lld]",
              clock.elapsed(), added, removed, qint64(order.size()), destroyMs, tapsMs, createMs, startMs);
    }
}

int AudioLevelMeter::Private::slotOf(quint32 process) const
{
    QMutexLocker locker(&m_levelsLock);
    return int(m_published.indexOf(process));
}

float AudioLevelMeter::Private::level(quint32 process) const
{
    const int slot = slotOf(process);
    // A process without a slot reads as 0, hence -120 dB and not audible.
    return slot < 0 || slot >= kSlots ? 0.0f : m_levels[size_t(slot)].load(std::memory_order_relaxed);
}

float AudioLevelMeter::levelDb(quint32 process) const
{
    const float level = d->level(process);
    // A level of 0.1 gives -20 dB; the floor keeps log10 away from zero.
    return level <= kSilentLevel ? -120.0f : 20.0f * std::log10(level);
}

bool AudioLevelMeter::isAudible(quint32 process) const
{
    const float level = d->level(process);
    // The limit of -80 dB is a level of 0.0001, so 0.00005 (about -86 dB) is above silence yet not
    // audible.
    return level > kSilentLevel && 20.0f * std::log10(level) > kAudibleDb;
}

void AudioLevelMeter::setEnabled(bool on)
{
    QMutexLocker locker(&d->m_rebuildLock);
    // Switching off only makes setProcesses ignore new lists; a running meter goes on. Switching
    // on builds nothing until the next changed list.
    d->m_enabled = on;
}

void AudioLevelMeter::stop()
{
    // Waits for a rebuild in progress, then disables and tears down under one lock, so no
    // setProcesses call can slip in between and start the meter again.
    QMutexLocker locker(&d->m_rebuildLock);
    d->m_enabled = false;
    d->tearDown();
}

// IO thread: no lock, no allocation.
void AudioLevelMeter::Private::ioProc(const AudioBufferList* input, AudioBufferList* output, void* context)
{
    // Done before the checks, so the output is handled even when there is no input.
    silenceOutputBuffers(output);
    if (!input || !context)
        return;
    updateMeterLevels(*input, static_cast<Private*>(context)->m_levels.data(), kSlots);
}

} // namespace sonarglow
