#include "platform/testing/SimulatedAudioHardware.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace sonarglow {

namespace {

thread_local bool tInsideCallback = false;


} // namespace

struct SimulatedAudioHardware::Object {
    enum class Kind { Process, Device, Tap, Aggregate };
    Kind kind = Kind::Device;
    AudioObjectId id = 0;
    // process
    qint64 pid = 0;
    QString bundleId;
    bool runningOutput = false;
    // device and aggregate
    QString uid;
    QString name;
    double rate = 48000;
    QList<quint32> outputBuffers;
    QList<quint32> inputBuffers;
    float volume = 1.0f;
    quint32 frameSize = 512;
    // tap
    AudioTapDescription tap;
    AudioStreamFormat format{48000, 2};
    // aggregate
    AudioAggregateDescription aggregate;
    bool silent = false;
    QString signalSource;
};

struct SimulatedAudioHardware::IoProc {
    AudioIoProcId id = 0;
    AudioObjectId device = 0;
    AudioIoFunction function = nullptr;
    void* context = nullptr;
    bool started = false;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    int pending = 0;
    bool quit = false;
    bool freeRunning = false;
    bool silent = false;

    // Prepared on the main thread while the IO thread is idle.
    quint64 generation = ~quint64(0);
    QList<BufferSpec> layout;
    std::vector<std::vector<float>> storage;
    std::vector<AudioBuffer> inputs;
    AudioBufferList inputList;
    std::vector<float> outputStorage;
    AudioBuffer output;
    AudioBufferList outputList;
    Signal signal;
    double rate = 48000;
    quint32 frames = 512;
    quint64 phase = 0;
};

void SimulatedAudioHardware::Clock::sleepMs(int ms)
{
    m_now += ms;
    ++m_sleeps;
    m_hardware.runCycles(m_hardware.m_cyclesPerSleep);
}

SimulatedAudioHardware::SimulatedAudioHardware() = default;

SimulatedAudioHardware::~SimulatedAudioHardware()
{
    for (const auto& proc : std::as_const(m_procs))
        stopThread(*proc);
}

bool SimulatedAudioHardware::insideIoCallback()
{
    return tInsideCallback;
}

AudioStatus SimulatedAudioHardware::injected(Call call, const char* name)
{
    m_trace.append(QString::fromLatin1(name));
    auto it = m_callFaults.find(int(call));
    if (it == m_callFaults.end() || it->times == 0)
        return kAudioOk;
    if (it->times > 0)
        --it->times;
    return it->status;
}

AudioStatus SimulatedAudioHardware::injectedProperty(AudioObjectId object, AudioProperty property) const
{
    for (const PropertyFault& fault : m_propertyFaults) {
        if (fault.property == property && (fault.object == 0 || fault.object == object))
            return fault.status;
    }
    return kAudioOk;
}

SimulatedAudioHardware::Object* SimulatedAudioHardware::find(AudioObjectId id) const
{
    const auto it = m_objects.constFind(id);
    return it == m_objects.constEnd() ? nullptr : it->get();
}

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

SimulatedAudioHardware::IoProc* SimulatedAudioHardware::findProc(AudioObjectId device, AudioIoProcId proc) const
{
    const auto it = m_procs.constFind(proc);
    return it == m_procs.constEnd() || (*it)->device != device ? nullptr : it->get();
}

void SimulatedAudioHardware::dropIoProcs(AudioObjectId device)
{
    for (auto it = m_procs.begin(); it != m_procs.end();) {
        if ((*it)->device == device) {
            stopThread(**it);
            it = m_procs.erase(it);
        } else {
            ++it;
        }
    }
}

double SimulatedAudioHardware::rateOf(const Object& device) const
{
    return device.rate;
}

// Taps

AudioStatus SimulatedAudioHardware::createTap(const AudioTapDescription& description, AudioObjectId* tap)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::CreateTap, "createTap"))
        return status;
    if (!tap)
        return kAudioBadValue;
    auto object = std::make_shared<Object>();
    object->kind = Object::Kind::Tap;
    object->tap = description;
    QString source;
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
    const QUuid uuid = description.uuid.isNull() ? QUuid::createUuid() : description.uuid;
    object->uid = uuid.toString(QUuid::WithoutBraces).toUpper();
    object->id = nextId();
    m_objects.insert(object->id, object);
    m_taps.append(object->id);
    *tap = object->id;
    m_listeners.notify(kAudioSystemObject, AudioProperty::TapList);
    return kAudioOk;
}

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
    for (AudioObjectId id : std::as_const(m_aggregates)) {
        if (find(id)->uid == description.uid)
            return kAudioBusy;
    }
    auto object = std::make_shared<Object>();
    object->kind = Object::Kind::Aggregate;
    object->aggregate = description;
    object->uid = description.uid;
    object->name = description.name;
    const Object* firstTap = nullptr;
    for (const AudioAggregateDescription::Tap& entry : description.taps) {
        const Object* tap = findByUid(m_taps, entry.uid);
        if (!tap)
            return kAudioBadValue;
        if (!firstTap)
            firstTap = tap;
        object->inputBuffers.append(2);
    }
    const Object* master = nullptr;
    for (const QString& uid : description.subdevices) {
        const Object* sub = findByUid(m_devices, uid);
        if (!sub)
            return kAudioBadValue;
        object->outputBuffers += sub->outputBuffers;
        if (!master || uid == description.master)
            master = sub;
    }
    // The rate is the one the streams deliver, fixed when the aggregate is made.
    const Object* rateSource = master;
    if (!rateSource && firstTap) {
        rateSource = firstTap->tap.kind == AudioTapDescription::Kind::DeviceExcluding
            ? findByUid(m_devices, firstTap->tap.deviceUid)
            : find(m_defaultOutput);
    }
    object->rate = rateSource ? rateSource->rate : 48000;
    if (m_aggregateRate >= 0)
        object->rate = m_aggregateRate;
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
    dropIoProcs(device);
    m_aggregates.removeAll(device);
    m_objects.remove(device);
    return kAudioOk;
}

// IO procedures

AudioStatus SimulatedAudioHardware::createIoProc(AudioObjectId device, AudioIoFunction function, void* context,
                                                 AudioIoProcId* proc)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::CreateIoProc, "createIoProc"))
        return status;
    const Object* object = find(device);
    if (!object || (object->kind != Object::Kind::Device && object->kind != Object::Kind::Aggregate))
        return kAudioBadObject;
    if (!function || !proc)
        return kAudioBadValue;
    auto entry = std::make_shared<IoProc>();
    entry->id = nextId();
    entry->device = device;
    entry->function = function;
    entry->context = context;
    m_procs.insert(entry->id, entry);
    *proc = entry->id;
    return kAudioOk;
}

AudioStatus SimulatedAudioHardware::startDevice(AudioObjectId device, AudioIoProcId proc)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::StartDevice, "startDevice"))
        return status;
    IoProc* found = findProc(device, proc);
    if (!found)
        return kAudioBadObject;
    IoProc& entry = *found;
    if (entry.started)
        return kAudioOk;
    const Object* object = find(device);
    entry.silent = object->silent;
    entry.freeRunning = m_freeRunning;
    entry.quit = false;
    entry.pending = 0;
    entry.generation = ~quint64(0);
    prepareBuffers(entry);
    entry.started = true;
    entry.thread = std::thread(&SimulatedAudioHardware::ioThread, this, &entry);
    return kAudioOk;
}

AudioStatus SimulatedAudioHardware::stopDevice(AudioObjectId device, AudioIoProcId proc)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::StopDevice, "stopDevice"))
        return status;
    IoProc* entry = findProc(device, proc);
    if (!entry)
        return kAudioBadObject;
    stopThread(*entry);
    return kAudioOk;
}

AudioStatus SimulatedAudioHardware::destroyIoProc(AudioObjectId device, AudioIoProcId proc)
{
    std::lock_guard lock(m_mutex);
    if (const AudioStatus status = injected(Call::DestroyIoProc, "destroyIoProc"))
        return status;
    IoProc* entry = findProc(device, proc);
    if (!entry)
        return kAudioBadObject;
    stopThread(*entry);
    m_procs.remove(proc);
    return kAudioOk;
}

void SimulatedAudioHardware::stopThread(IoProc& proc)
{
    if (!proc.started)
        return;
    {
        std::lock_guard lock(proc.mutex);
        proc.quit = true;
        proc.pending = 0;
    }
    proc.wake.notify_all();
    proc.done.notify_all();
    if (proc.thread.joinable())
        proc.thread.join();
    proc.started = false;
}

void SimulatedAudioHardware::prepareBuffers(IoProc& proc)
{
    if (proc.generation == m_layoutGeneration)
        return;
    proc.generation = m_layoutGeneration;
    const Object* device = find(proc.device);
    proc.rate = device ? rateOf(*device) : 48000;
    proc.frames = device ? device->frameSize : 512;
    proc.signal = m_signals.value(device ? device->signalSource : QString(), m_signals.value(QString()));
    proc.layout = m_layout;
    if (proc.layout.isEmpty()) {
        quint32 channels = 0;
        for (quint32 c : device ? device->inputBuffers : QList<quint32>())
            channels += c;
        if (channels > 0)
            proc.layout.append(BufferSpec{channels, 0, false, {}});
    }
    proc.storage.assign(proc.layout.size(), {});
    proc.inputs.assign(proc.layout.size(), AudioBuffer{});
    for (qsizetype i = 0; i < proc.layout.size(); ++i) {
        const BufferSpec& spec = proc.layout[i];
        const quint32 frames = spec.frames ? spec.frames : proc.frames;
        proc.storage[i].assign(size_t(frames) * qMax<quint32>(1, spec.channels), 0.0f);
        proc.inputs[i].channels = spec.channels;
        proc.inputs[i].byteSize = quint32(proc.storage[i].size() * sizeof(float));
        proc.inputs[i].data = spec.nullData ? nullptr : proc.storage[i].data();
    }
    proc.inputList.count = quint32(proc.inputs.size());
    proc.inputList.buffers = proc.inputs.data();
    proc.outputStorage.assign(size_t(proc.frames) * 2, 0.0f);
    proc.output = AudioBuffer{2, quint32(proc.outputStorage.size() * sizeof(float)), proc.outputStorage.data()};
    proc.outputList.count = 1;
    proc.outputList.buffers = &proc.output;
}

void SimulatedAudioHardware::deliver(IoProc& proc)
{
    for (qsizetype i = 0; i < proc.layout.size(); ++i) {
        const BufferSpec& spec = proc.layout[i];
        std::vector<float>& samples = proc.storage[i];
        const quint32 channels = qMax<quint32>(1, spec.channels);
        const size_t frames = samples.size() / channels;
        for (size_t f = 0; f < frames; ++f) {
            const double t = double(proc.phase + f) / proc.rate;
            const float value = proc.signal.frequency > 0
                ? float(proc.signal.amplitude * std::sin(2.0 * M_PI * proc.signal.frequency * t))
                : proc.signal.amplitude;
            for (quint32 c = 0; c < channels; ++c)
                samples[f * channels + c] = c < quint32(spec.channelConstants.size()) ? spec.channelConstants[c] : value;
        }
    }
    std::fill(proc.outputStorage.begin(), proc.outputStorage.end(), 1.0f);
    tInsideCallback = true;
    proc.function(&proc.inputList, &proc.outputList, proc.context);
    tInsideCallback = false;
    for (float sample : proc.outputStorage) {
        if (sample != 0.0f) {
            m_unzeroedOutputs.fetch_add(1);
            break;
        }
    }
    proc.phase += proc.frames;
}

void SimulatedAudioHardware::ioThread(IoProc* proc)
{
    std::unique_lock lock(proc->mutex);
    for (;;) {
        if (proc->freeRunning) {
            if (proc->wake.wait_for(lock, std::chrono::duration<double>(proc->frames / proc->rate),
                                    [proc] { return proc->quit; }))
                return;
            lock.unlock();
            if (!proc->silent)
                deliver(*proc);
            lock.lock();
            continue;
        }
        proc->wake.wait(lock, [proc] { return proc->quit || proc->pending > 0 || proc->freeRunning; });
        if (proc->quit)
            return;
        if (proc->pending == 0)
            continue;
        lock.unlock();
        if (!proc->silent)
            deliver(*proc);
        lock.lock();
        if (proc->pending > 0)
            --proc->pending;
        if (proc->pending == 0)
            proc->done.notify_all();
    }
}

void SimulatedAudioHardware::runCycles(int n)
{
    std::lock_guard lock(m_mutex);
    if (n <= 0)
        return;
    for (const auto& entry : std::as_const(m_procs)) {
        IoProc& proc = *entry;
        if (!proc.started || proc.freeRunning)
            continue;
        prepareBuffers(proc);
        std::unique_lock procLock(proc.mutex);
        proc.pending = n;
        proc.wake.notify_all();
        proc.done.wait(procLock, [&proc] { return proc.pending == 0 || proc.quit; });
    }
}

void SimulatedAudioHardware::setCyclesPerSleep(int cycles)
{
    std::lock_guard lock(m_mutex);
    m_cyclesPerSleep = cycles;
}

void SimulatedAudioHardware::setFreeRunning(bool on)
{
    std::lock_guard lock(m_mutex);
    m_freeRunning = on;
    for (const auto& entry : std::as_const(m_procs)) {
        {
            std::lock_guard procLock(entry->mutex);
            entry->freeRunning = on;
        }
        entry->wake.notify_all();
    }
}

void SimulatedAudioHardware::setBufferLayout(const QList<BufferSpec>& layout)
{
    std::lock_guard lock(m_mutex);
    m_layout = layout;
    ++m_layoutGeneration;
}

void SimulatedAudioHardware::setAggregateRate(double rate)
{
    std::lock_guard lock(m_mutex);
    m_aggregateRate = rate;
}

void SimulatedAudioHardware::setTapOnlyAggregatesSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_tapOnlySilent = silent;
}

// Properties

AudioStatus SimulatedAudioHardware::readLocked(AudioObjectId id, AudioPropertyAddress address,
                                               AudioPropertyValue* value) const
{
    if (const AudioStatus status = injectedProperty(id, address.property))
        return status;
    if (id == kAudioSystemObject) {
        switch (address.property) {
        case AudioProperty::ProcessObjectList:
            *value = m_processes;
            return kAudioOk;
        case AudioProperty::TapList:
            *value = m_taps;
            return kAudioOk;
        case AudioProperty::Devices:
            *value = m_devices;
            return kAudioOk;
        case AudioProperty::DefaultOutputDevice:
            *value = quint32(m_defaultOutput);
            return kAudioOk;
        case AudioProperty::DefaultInputDevice:
            *value = quint32(m_defaultInput);
            return kAudioOk;
        default:
            return kAudioUnknownProperty;
        }
    }
    const Object* object = find(id);
    if (!object)
        return kAudioBadObject;
    switch (object->kind) {
    case Object::Kind::Process:
        switch (address.property) {
        case AudioProperty::ProcessPid:
            *value = quint32(object->pid);
            return kAudioOk;
        case AudioProperty::ProcessBundleId:
            *value = object->bundleId;
            return kAudioOk;
        case AudioProperty::ProcessIsRunningOutput:
            *value = quint32(object->runningOutput ? 1 : 0);
            return kAudioOk;
        default:
            return kAudioUnknownProperty;
        }
    case Object::Kind::Tap:
        switch (address.property) {
        case AudioProperty::TapUid:
            *value = object->uid;
            return kAudioOk;
        case AudioProperty::TapDescription:
            *value = object->tap;
            return kAudioOk;
        case AudioProperty::TapFormat:
            *value = object->format;
            return kAudioOk;
        default:
            return kAudioUnknownProperty;
        }
    case Object::Kind::Device:
    case Object::Kind::Aggregate:
        switch (address.property) {
        case AudioProperty::DeviceUid:
            *value = object->uid;
            return kAudioOk;
        case AudioProperty::Name:
            *value = object->name;
            return kAudioOk;
        case AudioProperty::NominalSampleRate:
            *value = object->rate;
            return kAudioOk;
        case AudioProperty::StreamConfiguration:
            if (address.scope == AudioScope::Global)
                return kAudioUnknownProperty;
            *value = AudioStreamConfiguration{address.scope == AudioScope::Input ? object->inputBuffers
                                                                                 : object->outputBuffers};
            return kAudioOk;
        case AudioProperty::BufferFrameSize:
            *value = object->frameSize;
            return kAudioOk;
        case AudioProperty::DeviceIsAlive:
            *value = quint32(1);
            return kAudioOk;
        default:
            return kAudioUnknownProperty;
        }
    }
    return kAudioUnknownProperty;
}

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
    Object* object = find(id);
    if (!object)
        return id == kAudioSystemObject ? kAudioNotPermitted : kAudioBadObject;
    if (address.property != AudioProperty::BufferFrameSize
        || (object->kind != Object::Kind::Device && object->kind != Object::Kind::Aggregate))
        return kAudioNotPermitted;
    const quint32 frames = audioBufferFrameSize(value);
    if (frames == 0)
        return kAudioBadValue;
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
    if (object != kAudioSystemObject && !find(object))
        return kAudioBadObject;
    if (!listener || !id)
        return kAudioBadValue;
    *id = m_listeners.add(object, address, std::move(listener));
    return kAudioOk;
}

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
    if (!m_processes.removeAll(process))
        return;
    m_objects.remove(process);
    m_listeners.notify(kAudioSystemObject, AudioProperty::ProcessObjectList);
}

void SimulatedAudioHardware::setProcessRunningOutput(AudioObjectId process, bool running)
{
    std::lock_guard lock(m_mutex);
    Object* object = find(process);
    if (!object || object->kind != Object::Kind::Process || object->runningOutput == running)
        return;
    object->runningOutput = running;
    m_listeners.notify(process, AudioProperty::ProcessIsRunningOutput);
}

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

void SimulatedAudioHardware::removeDevice(AudioObjectId device)
{
    std::lock_guard lock(m_mutex);
    if (!m_devices.contains(device))
        return;
    dropIoProcs(device);
    m_listeners.notify(device, AudioProperty::DeviceIsAlive);
    m_devices.removeAll(device);
    m_objects.remove(device);
    m_listeners.notify(kAudioSystemObject, AudioProperty::Devices);
    if (m_defaultOutput == device) {
        m_defaultOutput = 0;
        m_listeners.notify(kAudioSystemObject, AudioProperty::DefaultOutputDevice);
    }
    if (m_defaultInput == device) {
        m_defaultInput = 0;
        m_listeners.notify(kAudioSystemObject, AudioProperty::DefaultInputDevice);
    }
}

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
    object->format = format;
    m_listeners.notify(tap, AudioProperty::TapFormat);
}

void SimulatedAudioHardware::setSignal(const QString& source, const Signal& signal)
{
    std::lock_guard lock(m_mutex);
    m_signals.insert(source, signal);
    ++m_layoutGeneration;
}

void SimulatedAudioHardware::failCall(Call call, AudioStatus status, int times)
{
    std::lock_guard lock(m_mutex);
    m_callFaults.insert(int(call), CallFault{status, times});
}

void SimulatedAudioHardware::failProperty(AudioObjectId object, AudioProperty property, AudioStatus status)
{
    std::lock_guard lock(m_mutex);
    m_propertyFaults.append(PropertyFault{object, property, status});
}

void SimulatedAudioHardware::clearFailures()
{
    std::lock_guard lock(m_mutex);
    m_callFaults.clear();
    m_propertyFaults.clear();
}

// Inventory

QList<AudioObjectId> SimulatedAudioHardware::liveTaps() const
{
    std::lock_guard lock(m_mutex);
    return m_taps;
}

QList<AudioObjectId> SimulatedAudioHardware::liveAggregates() const
{
    std::lock_guard lock(m_mutex);
    return m_aggregates;
}

int SimulatedAudioHardware::liveIoProcs() const
{
    std::lock_guard lock(m_mutex);
    return int(m_procs.size());
}

int SimulatedAudioHardware::startedIoProcs() const
{
    std::lock_guard lock(m_mutex);
    int started = 0;
    for (const auto& proc : m_procs)
        started += proc->started ? 1 : 0;
    return started;
}

int SimulatedAudioHardware::liveListeners() const
{
    std::lock_guard lock(m_mutex);
    return m_listeners.count();
}

bool SimulatedAudioHardware::isEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_taps.isEmpty() && m_aggregates.isEmpty() && m_procs.isEmpty() && m_listeners.count() == 0;
}

AudioTapDescription SimulatedAudioHardware::tapDescription(AudioObjectId tap) const
{
    std::lock_guard lock(m_mutex);
    const Object* object = find(tap);
    return object && object->kind == Object::Kind::Tap ? object->tap : AudioTapDescription{};
}

AudioAggregateDescription SimulatedAudioHardware::aggregateDescription(AudioObjectId device) const
{
    std::lock_guard lock(m_mutex);
    const Object* object = find(device);
    return object && object->kind == Object::Kind::Aggregate ? object->aggregate : AudioAggregateDescription{};
}

quint32 SimulatedAudioHardware::bufferFrameSize(AudioObjectId device) const
{
    std::lock_guard lock(m_mutex);
    const Object* object = find(device);
    return object ? object->frameSize : 0;
}

QStringList SimulatedAudioHardware::trace() const
{
    std::lock_guard lock(m_mutex);
    return m_trace;
}

void SimulatedAudioHardware::clearTrace()
{
    std::lock_guard lock(m_mutex);
    m_trace.clear();
}

} // namespace sonarglow
