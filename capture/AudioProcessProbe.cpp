/*
 * Turns the hardware layer's object ids into records of processes and output devices. Each listing
 * asks for the size of the id list, reads the ids, then queries each id's properties; an id that
 * lacks something essential is left out instead of failing the whole list. Names come from two
 * caches, one by pid and one by application key, each filled on a miss while its own lock is held.
 * The lookups behind the caches can be swapped at run time, which also empties them.
 */
#include "capture/AudioProcessProbe.h"

#include "platform/audio/ApplicationNames.h"
#include "platform/audio/AudioHardware.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <atomic>

namespace sonarglow {

namespace {

constexpr int kMaxCachedProcessNames = 512;

// Null selects the ApplicationNames functions at the next cache miss.
std::atomic<AudioProcessProbe::ProcessNameLookup> processNameLookup{nullptr};
std::atomic<AudioProcessProbe::ApplicationNameLookup> applicationNameLookup{nullptr};

// Names already looked up, with the lock that guards them.
template <typename Key>
struct NameCache {
    QMutex lock;
    QHash<Key, QString> names;
};

NameCache<qint64>& processNames()
{
    static NameCache<qint64> cache;
    return cache;
}

NameCache<QString>& applicationNames()
{
    static NameCache<QString> cache;
    return cache;
}

// Cached by pid: a process keeps its key.
QString nameOfProcess(qint64 pid, const QString& applicationKey)
{
    // The lock is held through the lookup, so two threads asking for the same pid do the work
    // once. The mutex is not recursive: a lookup that led back to this function would deadlock.
    NameCache<qint64>& cached = processNames();
    QMutexLocker locker(&cached.lock);
    QHash<qint64, QString>& cache = cached.names;
    const auto found = cache.constFind(pid);
    if (found != cache.constEnd())
        return *found;
    const AudioProcessProbe::ProcessNameLookup lookup = processNameLookup.load();
    const QString name = lookup ? lookup(pid, applicationKey) : ApplicationNames::forProcess(pid, applicationKey);
    // The size is tested before the insert, so the cache can reach 513 names; the next new pid
    // then empties it and becomes its only entry.
    if (cache.size() > kMaxCachedProcessNames)
        cache.clear();
    cache.insert(pid, name);
    return name;
}

} // namespace

QList<AudioProcess> AudioProcessProbe::listProcesses(AudioHardware* hardware)
{
    if (!hardware)
        hardware = AudioHardware::instance();
    quint32 size = 0;
    // Fewer than 4 bytes cannot hold one 32-bit id, so such a list counts as empty.
    if (hardware->propertyDataSize(kAudioSystemObject, {AudioProperty::ProcessObjectList}, &size) != kAudioOk
        || size < 4)
        return {};
    QList<AudioObjectId> ids;
    if (hardware->read(kAudioSystemObject, {AudioProperty::ProcessObjectList}, &ids) != kAudioOk)
        return {};
    const qint64 ownPid = QCoreApplication::applicationPid();
    QList<AudioProcess> processes;
    for (AudioObjectId id : std::as_const(ids)) {
        quint32 pid = 0;
        if (hardware->read(id, {AudioProperty::ProcessPid}, &pid) != kAudioOk || qint64(pid) == ownPid)
            continue;
        AudioProcess process;
        process.objectId = id;
        process.pid = pid;
        // An unreadable bundle id leaves the process in the list with an empty one, whereas an
        // unreadable pid drops the process.
        if (hardware->read(id, {AudioProperty::ProcessBundleId}, &process.bundleId) != kAudioOk)
            process.bundleId.clear();
        quint32 running = 0;
        process.runningOutput =
            hardware->read(id, {AudioProperty::ProcessIsRunningOutput}, &running) == kAudioOk && running != 0;
        process.name = nameOfProcess(process.pid, process.bundleId);
        processes.append(process);
    }
    return processes;
}

QList<AudioDevice> AudioProcessProbe::listOutputDevices(AudioHardware* hardware)
{
    AudioStatus status = kAudioOk;
    return listOutputDevices(hardware, &status);
}

QList<AudioDevice> AudioProcessProbe::listOutputDevices(AudioHardware* hardware, AudioStatus* status)
{
    if (!hardware)
        hardware = AudioHardware::instance();
    quint32 size = 0;
    *status = hardware->propertyDataSize(kAudioSystemObject, {AudioProperty::Devices}, &size);
    // Only the size and the content of the device list set the status. A device that fails a query
    // further down is skipped or dropped without a trace in it, so a good status can come with an
    // empty result.
    if (*status != kAudioOk || size < 4)
        return {};
    QList<AudioObjectId> ids;
    *status = hardware->read(kAudioSystemObject, {AudioProperty::Devices}, &ids);
    if (*status != kAudioOk)
        return {};
    quint32 defaultOutput = 0;
    if (hardware->read(kAudioSystemObject, {AudioProperty::DefaultOutputDevice}, &defaultOutput) != kAudioOk)
        defaultOutput = 0;
    QList<AudioDevice> devices;
    const AudioPropertyAddress outputStreams{AudioProperty::StreamConfiguration, AudioScope::Output};
    for (AudioObjectId id : std::as_const(ids)) {
        quint32 streamsSize = 0;
        if (hardware->propertyDataSize(id, outputStreams, &streamsSize) != kAudioOk || streamsSize == 0)
            continue;
        AudioStreamConfiguration streams;
        if (hardware->read(id, outputStreams, &streams) != kAudioOk || streams.totalChannels() == 0)
            continue;
        AudioDevice device;
        device.id = id;
        if (hardware->read(id, {AudioProperty::DeviceUid}, &device.uid) != kAudioOk)
            device.uid.clear();
        if (hardware->read(id, {AudioProperty::Name}, &device.name) != kAudioOk)
            device.name.clear();
        if (device.uid.isEmpty() || device.name.isEmpty())
            continue;
        device.isDefault = id == defaultOutput;
        devices.append(device);
    }
    // With "Beta" as the default, the devices "Gamma", "Alpha" and "Beta" come out as Beta, Alpha,
    // Gamma. The stable sort keeps devices whose names compare equal in the hardware's order.
    std::stable_sort(devices.begin(), devices.end(), [](const AudioDevice& a, const AudioDevice& b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return devices;
}

QString AudioProcessProbe::appNameForBundleId(const QString& bundleId)
{
    if (bundleId.isEmpty())
        return {};
    NameCache<QString>& cached = applicationNames();
    QMutexLocker locker(&cached.lock);
    QHash<QString, QString>& cache = cached.names;
    const auto found = cache.constFind(bundleId);
    if (found != cache.constEnd())
        return *found;
    const ApplicationNameLookup lookup = applicationNameLookup.load();
    QString name = lookup ? lookup(bundleId) : ApplicationNames::forApplicationKey(bundleId);
    // "Player.app" is stored and returned as "Player". An empty name is cached as well, so a key
    // without a name is not looked up again until the caches are emptied.
    if (name.endsWith(QLatin1String(".app")))
        name.chop(4);
    cache.insert(bundleId, name);
    return name;
}

void AudioProcessProbe::setNameLookups(ProcessNameLookup byPid, ApplicationNameLookup byKey)
{
    // Storing the pointer and clearing the names under one lock keeps a name from the previous
    // lookup out of the emptied cache. The first lock is released before the second is taken, so
    // this function never holds both.
    QMutexLocker processLocker(&processNames().lock);
    processNameLookup.store(byPid);
    processNames().names.clear();
    processLocker.unlock();
    QMutexLocker applicationLocker(&applicationNames().lock);
    applicationNameLookup.store(byKey);
    applicationNames().names.clear();
}

} // namespace sonarglow
