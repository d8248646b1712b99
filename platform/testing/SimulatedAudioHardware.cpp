// The objects of the simulated hardware: processes, devices, taps and aggregates, their properties,
// their listeners and the edits that tests make.
#include "platform/testing/SimulatedAudioHardware.h"

#include "platform/testing/SimulatedAudioObjects.h"

namespace sonarglow {

SimulatedAudioHardware::SimulatedAudioHardware() = default;

// Stops the procs' threads while the members still exist, since those are destroyed right after
// this body.
SimulatedAudioHardware::~SimulatedAudioHardware()
{
    for (const auto& proc : std::as_const(m_procs))
        stopThread(*proc);
}

// The caller must hold m_mutex. The pointer belongs to m_objects and is good only until the object
// is removed, so it must not outlive the lock.
SimulatedAudioHardware::Object* SimulatedAudioHardware::find(AudioObjectId id) const
{
    const auto it = m_objects.constFind(id);
    return it == m_objects.constEnd() ? nullptr : it->get();
}

// Dereferences each object unchecked, so every id in the list must also be in m_objects. That is
// why the id lists and the map are edited together under one lock. If several objects share a UID,
// the last one in the list wins.
SimulatedAudioHardware::Object* SimulatedAudioHardware::findByUid(const QList<AudioObjectId>& ids,
                                                                   const QString& uid) const
{
    Object* match = nullptr;
    for (AudioObjectId id : ids) {
        if (Object* object = find(id); object->uid == uid)
            match = object;
    }
    return match;
}

// Resolves taps and devices by UID at the time of the call, so removeDevice() has to take the
// device off m_devices first. Entries whose tap has been destroyed are passed over, and so are
// taps of processes.
bool SimulatedAudioHardware::lostItsTappedDevice(const Object& aggregate) const
{
    for (const AudioAggregateDescription::Tap& entry : aggregate.aggregate.taps) {
        const Object* tap = findByUid(m_taps, entry.uid);
        if (tap && tap->tap.kind == AudioTapDescription::Kind::DeviceExcluding
            && !findByUid(m_devices, tap->tap.deviceUid))
            return true;
    }
    return false;
}

// Taps

AudioStatus SimulatedAudioHardware::createTap(const AudioTapDescription& description, AudioObjectId* tap)
{
    std::lock_guard lock(m_mutex);
    // The injected fault is checked before the arguments, so it wins over kAudioBadValue, and the
    // call is traced even when it goes on to fail.
    if (const AudioStatus status = injected(Call::CreateTap, "createTap"))
        return status;
    if (!tap)
        return kAudioBadValue;
    auto object = std::make_shared<Object>();
    object->kind = Object::Kind::Tap;
    object->tap = description;
    QString source;
    // The signal source is a label that aggregates copy from their taps. A device tap carries the
    // device's UID, the same label addDevice() gives the device. A mixdown of processes 7 and 9
    // carries "process:7", after the first one only, but each listed process must exist.
    if (description.kind == AudioTapDescription::Kind::DeviceExcluding) {
        if (!findByUid(m_devices, description.deviceUid))
            return kAudioBadValue;
        source = description.deviceUid;
    } else if (description.kind == AudioTapDescription::Kind::ProcessesMixdown) {
        for (AudioObjectId id : description.processes) {
            if (!m_processes.contains(id))
                return kAudioBadValue;
        }
        source = QStringLiteral("process:%1").arg(description.processes.value(0));
    }
    object->signalSource = source;
    // A null UUID is replaced by a fresh one. The text form is upper case without braces, and an
    // aggregate must name the tap in exactly this form because UIDs are compared as case-sensitive
    // strings.
    const QUuid uuid = description.uuid.isNull() ? QUuid::createUuid() : description.uuid;
    object->uid = uuid.toString(QUuid::WithoutBraces).toUpper();
    object->id = nextId();
    // Nothing is registered until the checks have passed, so a refused call leaves no half-made
    // tap behind.
    m_objects.insert(object->id, object);
    m_taps.append(object->id);
    *tap = object->id;
    m_listeners.notify(kAudioSystemObject, AudioProperty::TapList);
    return kAudioOk;
}

// Aggregates that list the tap are not touched: they copied its signal source when they were made.
AudioStatus SimulatedAudioHardware::destroyTap(AudioObjectId tap)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::DestroyTap, "destroyTap"))
        return status;
    if (!m_taps.contains(tap))
        return kAudioBadObject;
    m_taps.removeAll(tap);
    m_objects.remove(tap);
    m_listeners.notify(kAudioSystemObject, AudioProperty::TapList);
    return kAudioOk;
}

// Aggregates

AudioStatus SimulatedAudioHardware::createAggregateDevice(const AudioAggregateDescription& description,
                                                          AudioObjectId* device)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::CreateAggregateDevice, "createAggregateDevice"))
        return status;
    if (!device || description.uid.isEmpty())
        return kAudioBadValue;
    // A UID may be used by one live aggregate at a time. Only aggregates are compared, so
    // destroying the old one frees its UID.
    for (AudioObjectId id : std::as_const(m_aggregates)) {
        if (find(id)->uid == description.uid)
            return kAudioBusy;
    }
    auto object = std::make_shared<Object>();
    object->kind = Object::Kind::Aggregate;
    object->aggregate = description;
    object->uid = description.uid;
    object->name = description.name;
    // The first tap gives the aggregate its own signal source and, when there are no subdevices,
    // decides where the rate comes from.
    const Object* firstTap = nullptr;
    for (const AudioAggregateDescription::Tap& entry : description.taps) {
        const Object* tap = findByUid(m_taps, entry.uid);
        if (!tap)
            return kAudioBadValue;
        if (!firstTap)
            firstTap = tap;
        // Each tap adds one entry to each of these three lists, so the same index means the same
        // tap in all of them. A tap that is not a process mixdown is entered with process 0.
        object->inputBuffers.append(2);
        object->tapSignals.append(tap->signalSource);
        const bool ofProcess = tap->tap.kind == AudioTapDescription::Kind::ProcessesMixdown;
        object->tapProcesses.append(ofProcess ? tap->tap.processes.value(0) : 0);
    }
    const Object* master = nullptr;
    for (const QString& uid : description.subdevices) {
        const Object* sub = findByUid(m_devices, uid);
        if (!sub)
            return kAudioBadValue;
        // Output buffers are joined in the order of the subdevices. Their input buffers are not
        // taken over; the aggregate's inputs come from its taps.
        object->outputBuffers += sub->outputBuffers;
        // The first subdevice is the master until the named one turns up. With subdevices A and B
        // and master B, B replaces A; a master that is not in the list leaves A in place.
        if (!master || uid == description.master)
            master = sub;
    }
    // The rate is the one the streams deliver, fixed when the aggregate is made.
    const Object* rateSource = master;
    // An aggregate of taps alone follows the device that its first tap listens to, or the default
    // output for other kinds of tap.
    if (!rateSource && firstTap) {
        rateSource = firstTap->tap.kind == AudioTapDescription::Kind::DeviceExcluding
            ? findByUid(m_devices, firstTap->tap.deviceUid)
            : find(m_defaultOutput);
    }
    // 48000 applies when no source was found, for instance a process tap while there is no default
    // output.
    object->rate = rateSource ? rateSource->rate : 48000;
    // A negative m_aggregateRate means no override; zero already counts as one.
    if (m_aggregateRate >= 0)
        object->rate = m_aggregateRate;
    // Only an aggregate without subdevices can be made silent this way.
    object->silent = description.subdevices.isEmpty() && m_tapOnlySilent;
    object->signalSource = firstTap ? firstTap->signalSource : QString();
    object->id = nextId();
    m_objects.insert(object->id, object);
    m_aggregates.append(object->id);
    *device = object->id;
    return kAudioOk;
}

AudioStatus SimulatedAudioHardware::destroyAggregateDevice(AudioObjectId device)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::DestroyAggregateDevice, "destroyAggregateDevice"))
        return status;
    if (!m_aggregates.contains(device))
        return kAudioBadObject;
    // The procs refer to the device by id, so they go before the object does.
    dropIoProcs(device);
    m_aggregates.removeAll(device);
    m_objects.remove(device);
    return kAudioOk;
}

// Properties

AudioStatus SimulatedAudioHardware::readLocked(AudioObjectId id, AudioPropertyAddress address,
                                               AudioPropertyValue* value) const
{
    if (const AudioStatus status = injectedProperty(id, address.property))
        return status;
    if (id == kAudioSystemObject) {
        // The system object is put together from the current lists for each read, so it needs no
        // upkeep when objects come and go. Aggregates are not among its devices.
        AudioObjectRecord system;
        system.kind = AudioObjectRecord::Kind::System;
        system.processes = m_processes;
        system.taps = m_taps;
        system.devices = m_devices;
        system.defaultOutput = m_defaultOutput;
        system.defaultInput = m_defaultInput;
        return readAudioObjectProperty(system, address, value);
    }
    const Object* object = find(id);
    return object ? readAudioObjectProperty(*object, address, value) : kAudioBadObject;
}

// Gets the size by reading the whole value, so a property fault or a bad object fails here with
// the same status as in propertyData().
AudioStatus SimulatedAudioHardware::propertyDataSize(AudioObjectId object, AudioPropertyAddress address,
                                                     quint32* size)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::PropertyDataSize, "propertyDataSize"))
        return status;
    AudioPropertyValue value;
    if (const AudioStatus status = readLocked(object, address, &value))
        return status;
    if (!size)
        return kAudioBadValue;
    *size = audioPropertyDataSize(value);
    return kAudioOk;
}

AudioStatus SimulatedAudioHardware::propertyData(AudioObjectId object, AudioPropertyAddress address,
                                                 AudioPropertyValue* value)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::PropertyData, "propertyData"))
        return status;
    if (!value)
        return kAudioBadValue;
    return readLocked(object, address, value);
}

AudioStatus SimulatedAudioHardware::setPropertyData(AudioObjectId id, AudioPropertyAddress address,
                                                    const AudioPropertyValue& value)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::SetPropertyData, "setPropertyData"))
        return status;
    if (const AudioStatus status = injectedProperty(id, address.property))
        return status;
    // The system object can be read but not written, hence kAudioNotPermitted for it and
    // kAudioBadObject for an id that is not known.
    Object* object = find(id);
    if (!object)
        return id == kAudioSystemObject ? kAudioNotPermitted : kAudioBadObject;
    // The buffer frame size of a device or an aggregate is the one thing a client may write.
    if (address.property != AudioProperty::BufferFrameSize
        || (object->kind != Object::Kind::Device && object->kind != Object::Kind::Aggregate))
        return kAudioNotPermitted;
    const quint32 frames = audioBufferFrameSize(value);
    if (frames == 0)
        return kAudioBadValue;
    // Writing the size already in force succeeds without a notification: setting 512 over 512
    // changes nothing, while 256 bumps the layout generation and tells the listeners.
    if (object->frameSize != frames) {
        object->frameSize = frames;
        ++m_layoutGeneration;
        m_listeners.notify(id, AudioProperty::BufferFrameSize);
    }
    return kAudioOk;
}

// Listeners

AudioStatus SimulatedAudioHardware::addPropertyListener(AudioObjectId object, AudioPropertyAddress address,
                                                        AudioPropertyListener listener, AudioListenerId* id)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::AddPropertyListener, "addPropertyListener"))
        return status;
    // The system object is accepted without a lookup.
    if (object != kAudioSystemObject && !find(object))
        return kAudioBadObject;
    if (!listener || !id)
        return kAudioBadValue;
    *id = m_listeners.add(object, address, std::move(listener));
    return kAudioOk;
}

// Needs the same object and address that the listener was added with. The object is not looked up,
// so one that is already gone does not lead to kAudioBadObject.
AudioStatus SimulatedAudioHardware::removePropertyListener(AudioObjectId object, AudioPropertyAddress address,
                                                           AudioListenerId id)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::RemovePropertyListener, "removePropertyListener"))
        return status;
    return m_listeners.remove(object, address, id) ? kAudioOk : kAudioBadValue;
}

// Editing

AudioObjectId SimulatedAudioHardware::addProcess(qint64 pid, const QString& bundleId, bool runningOutput)
{
    std::lock_guard lock(m_mutex);
    auto object = std::make_shared<Object>();
    object->kind = Object::Kind::Process;
    object->pid = pid;
    object->bundleId = bundleId;
    object->runningOutput = runningOutput;
    object->id = nextId();
    m_objects.insert(object->id, object);
    m_processes.append(object->id);
    m_listeners.notify(kAudioSystemObject, AudioProperty::ProcessObjectList);
    return object->id;
}

void SimulatedAudioHardware::removeProcess(AudioObjectId process)
{
    std::lock_guard lock(m_mutex);
    // removeAll() returns the number removed. Stopping at 0 keeps the id of a device or tap from
    // being erased from m_objects by mistake.
    if (!m_processes.removeAll(process))
        return;
    m_objects.remove(process);
    ++m_layoutGeneration; // its taps fall silent
    m_listeners.notify(kAudioSystemObject, AudioProperty::ProcessObjectList);
}

void SimulatedAudioHardware::setProcessRunningOutput(AudioObjectId process, bool running)
{
    std::lock_guard lock(m_mutex);
    Object* object = find(process);
    // Setting the state it already has must not wake listeners or bump the layout generation.
    if (!object || object->kind != Object::Kind::Process || object->runningOutput == running)
        return;
    object->runningOutput = running;
    ++m_layoutGeneration; // its taps deliver null buffers while it plays nothing
    m_listeners.notify(process, AudioProperty::ProcessIsRunningOutput);
}

// The new device does not become a default; that takes setDefaultOutputDevice() or
// setDefaultInputDevice().
AudioObjectId SimulatedAudioHardware::addDevice(const DeviceSpec& spec)
{
    std::lock_guard lock(m_mutex);
    auto object = std::make_shared<Object>();
    object->kind = Object::Kind::Device;
    object->uid = spec.uid;
    object->name = spec.name;
    object->rate = spec.sampleRate;
    object->outputBuffers = spec.outputBuffers;
    object->inputBuffers = spec.inputBuffers;
    object->signalSource = spec.uid;
    object->id = nextId();
    m_objects.insert(object->id, object);
    m_devices.append(object->id);
    m_listeners.notify(kAudioSystemObject, AudioProperty::Devices);
    return object->id;
}

// The order matters: the procs go first, the device's listeners are told while it is still
// registered, and the aggregates are checked once it is off the list. The system's listeners come
// last, for the device list and then for the defaults.
void SimulatedAudioHardware::removeDevice(AudioObjectId device)
{
    std::lock_guard lock(m_mutex);
    if (!m_devices.contains(device))
        return;
    dropIoProcs(device);
    m_listeners.notify(device, AudioProperty::DeviceIsAlive);
    m_devices.removeAll(device);
    m_objects.remove(device);
    // An aggregate that taps what the device played ends with it, as its stream would.
    for (AudioObjectId id : std::as_const(m_aggregates)) {
        Object* aggregate = find(id);
        // An aggregate that has already ended is skipped, so its end is announced once.
        if (!aggregate->alive || !lostItsTappedDevice(*aggregate))
            continue;
        // The aggregate stays registered as a dead object, and its procs are stopped here but not
        // dropped. The client still has to destroy them.
        aggregate->alive = false;
        for (const auto& proc : std::as_const(m_procs)) {
            if (proc->device == id)
                stopThread(*proc);
        }
        m_listeners.notify(id, AudioProperty::DeviceIsAlive);
    }
    m_listeners.notify(kAudioSystemObject, AudioProperty::Devices);
    if (m_defaultOutput == device) {
        // No other device steps in: the default is 0, meaning none, until the test sets another.
        m_defaultOutput = 0;
        m_listeners.notify(kAudioSystemObject, AudioProperty::DefaultOutputDevice);
    }
    if (m_defaultInput == device) {
        m_defaultInput = 0;
        m_listeners.notify(kAudioSystemObject, AudioProperty::DefaultInputDevice);
    }
}

// The id is not checked, so 0 or an unknown device can be set. Setting the current default again
// notifies no one.
void SimulatedAudioHardware::setDefaultOutputDevice(AudioObjectId device)
{
    std::lock_guard lock(m_mutex);
    if (m_defaultOutput == device)
        return;
    m_defaultOutput = device;
    m_listeners.notify(kAudioSystemObject, AudioProperty::DefaultOutputDevice);
}

void SimulatedAudioHardware::setDefaultInputDevice(AudioObjectId device)
{
    std::lock_guard lock(m_mutex);
    if (m_defaultInput == device)
        return;
    m_defaultInput = device;
    m_listeners.notify(kAudioSystemObject, AudioProperty::DefaultInputDevice);
}

// Aggregates made earlier keep their rate: moving a device from 48000 to 44100 shows only in those
// created afterwards.
void SimulatedAudioHardware::setNominalSampleRate(AudioObjectId device, double rate)
{
    std::lock_guard lock(m_mutex);
    Object* object = find(device);
    if (!object || object->rate == rate)
        return;
    object->rate = rate;
    ++m_layoutGeneration;
    m_listeners.notify(device, AudioProperty::NominalSampleRate);
}

// Takes effect without a notification or a new layout generation; an unknown id is ignored.
void SimulatedAudioHardware::setVolume(AudioObjectId device, float volume)
{
    std::lock_guard lock(m_mutex);
    if (Object* object = find(device))
        object->volume = volume;
}

void SimulatedAudioHardware::setTapFormat(AudioObjectId tap, const AudioStreamFormat& format)
{
    std::lock_guard lock(m_mutex);
    Object* object = find(tap);
    if (!object || object->kind != Object::Kind::Tap || object->format == format)
        return;
    // Stored before the notification, so that a listener reading the property afterwards gets the
    // new format.
    object->format = format;
    m_listeners.notify(tap, AudioProperty::TapFormat);
}

} // namespace sonarglow
