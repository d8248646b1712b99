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
constexpr float kSilentLevel = 1e-6f;
constexpr float kAudibleDb = -80.0f;

struct MeterTap {
    AudioObjectId tapId = 0;
    QString uid;
};

} // namespace

struct AudioLevelMeter::Impl {
    explicit Impl(AudioHardware* hardware) : hardware(hardware) {}

    AudioHardware* hardware;
    QMutex rebuildLock;
    bool enabled = true;
    QHash<quint32, MeterTap> taps;
    QList<quint32> published;
    QList<quint32> lastRequest;
    AudioObjectId aggregateId = 0;
    AudioIoProcId ioProcId = 0;
    mutable QMutex levelsLock;
    std::array<std::atomic<float>, kSlots> levels{};

    void tearDown();
    void destroyAggregate();
    void rebuild(const QList<quint32>& wanted);
    int slotOf(quint32 process) const;
    float level(quint32 process) const;

    static void ioProc(const AudioBufferList* input, AudioBufferList* output, void* context);
};

AudioLevelMeter::AudioLevelMeter(AudioHardware* hardware)
    : d(std::make_unique<Impl>(hardware ? hardware : AudioHardware::instance()))
{
}

AudioLevelMeter::~AudioLevelMeter()
{
    d->tearDown();
}

void AudioLevelMeter::Impl::destroyAggregate()
{
    if (aggregateId == 0)
        return;
    if (ioProcId != 0) {
        hardware->stopDevice(aggregateId, ioProcId);
        hardware->destroyIoProc(aggregateId, ioProcId);
        ioProcId = 0;
    }
    hardware->destroyAggregateDevice(aggregateId);
    aggregateId = 0;
}

void AudioLevelMeter::Impl::tearDown()
{
    destroyAggregate();
    for (const MeterTap& tap : std::as_const(taps))
        hardware->destroyTap(tap.tapId);
    taps.clear();
    {
        QMutexLocker locker(&levelsLock);
        published.clear();
    }
    lastRequest.clear();
    for (std::atomic<float>& level : levels)
        level.store(0.0f, std::memory_order_relaxed);
}

void AudioLevelMeter::setProcesses(const QList<quint32>& processes)
{
    QList<quint32> wanted = processes.mid(0, kSlots);
    std::sort(wanted.begin(), wanted.end());
    QMutexLocker locker(&d->rebuildLock);
    if (!d->enabled || wanted == d->lastRequest)
        return;
    if (wanted.isEmpty())
        d->tearDown();
    else
        d->rebuild(wanted);
}

void AudioLevelMeter::Impl::rebuild(const QList<quint32>& wanted)
{
    QElapsedTimer clock;
    clock.start();
    destroyAggregate();
    const qint64 destroyMs = clock.elapsed();

    int removed = 0;
    for (auto it = taps.begin(); it != taps.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        hardware->destroyTap(it->tapId);
        it = taps.erase(it);
        ++removed;
    }
    int added = 0;
    for (quint32 process : wanted) {
        if (taps.contains(process))
            continue;
        AudioTapDescription description = AudioTapDescription::mixdownOf({process});
        description.name = QStringLiteral("sonarglow Meter %1").arg(process);
        description.uuid = QUuid::createUuid();
        description.isPrivate = true;
        description.muteBehaviour = AudioTapDescription::MuteBehaviour::Unmuted;
        AudioObjectId tap = 0;
        if (hardware->createTap(description, &tap) != kAudioOk || tap == 0)
            continue; // not metered
        QString uid;
        if (hardware->read(tap, {AudioProperty::TapUid}, &uid) != kAudioOk || uid.isEmpty()) {
            hardware->destroyTap(tap);
            continue;
        }
        taps.insert(process, MeterTap{tap, uid});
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
        const auto tap = taps.constFind(process);
        if (tap == taps.constEnd())
            continue;
        order.append(process);
        description.taps.append({tap->uid, false});
    }
    if (order.isEmpty()) {
        tearDown();
        return;
    }
    AudioObjectId aggregate = 0;
    if (hardware->createAggregateDevice(description, &aggregate) != kAudioOk || aggregate == 0) {
        tearDown();
        return;
    }
    aggregateId = aggregate;
    hardware->setPropertyData(aggregate, {AudioProperty::BufferFrameSize}, kMeterBufferFrames);
    AudioIoProcId proc = 0;
    if (hardware->createIoProc(aggregate, &Impl::ioProc, this, &proc) != kAudioOk || proc == 0) {
        tearDown();
        return;
    }
    ioProcId = proc;
    const qint64 createMs = clock.elapsed() - destroyMs - tapsMs;

    // A process that stays metered goes on from its level; the old procedure is gone, the new one not
    // yet started, so nothing writes the levels meanwhile.
    std::array<float, kSlots> carried{};
    {
        QMutexLocker locker(&levelsLock);
        for (qsizetype i = 0; i < order.size(); ++i) {
            const qsizetype old = published.indexOf(order[i]);
            carried[size_t(i)] = old >= 0 && old < kSlots ? levels[size_t(old)].load(std::memory_order_relaxed) : 0.0f;
        }
        for (int i = 0; i < kSlots; ++i)
            levels[size_t(i)].store(carried[size_t(i)], std::memory_order_relaxed);
        published = order;
    }

    if (hardware->startDevice(aggregate, proc) != kAudioOk) {
        tearDown();
        return;
    }
    lastRequest = wanted;
    if (qEnvironmentVariableIsSet("SONARGLOW_METER_DEBUG")) {
        const qint64 startMs = clock.elapsed() - destroyMs - tapsMs - createMs;
        qInfo("sonarglow: meter rebuilt in %lld ms (+%d tap(s), -%d, holding %lld) [destroy %lld, taps %lld, create "
              "%lld, start %lld]",
              clock.elapsed(), added, removed, qint64(order.size()), destroyMs, tapsMs, createMs, startMs);
    }
}

int AudioLevelMeter::Impl::slotOf(quint32 process) const
{
    QMutexLocker locker(&levelsLock);
    return int(published.indexOf(process));
}

float AudioLevelMeter::Impl::level(quint32 process) const
{
    const int slot = slotOf(process);
    return slot < 0 || slot >= kSlots ? 0.0f : levels[size_t(slot)].load(std::memory_order_relaxed);
}

float AudioLevelMeter::levelDb(quint32 process) const
{
    const float level = d->level(process);
    return level <= kSilentLevel ? -120.0f : 20.0f * std::log10(level);
}

bool AudioLevelMeter::isAudible(quint32 process) const
{
    const float level = d->level(process);
    return level > kSilentLevel && 20.0f * std::log10(level) > kAudibleDb;
}

void AudioLevelMeter::setEnabled(bool on)
{
    QMutexLocker locker(&d->rebuildLock);
    d->enabled = on;
}

void AudioLevelMeter::stop()
{
    QMutexLocker locker(&d->rebuildLock);
    d->enabled = false;
    d->tearDown();
}

// IO thread: no lock, no allocation.
void AudioLevelMeter::Impl::ioProc(const AudioBufferList* input, AudioBufferList* output, void* context)
{
    silenceOutputBuffers(output);
    if (!input || !context)
        return;
    updateMeterLevels(*input, static_cast<Impl*>(context)->levels.data(), kSlots);
}

} // namespace sonarglow
