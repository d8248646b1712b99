// The IO of the simulated hardware: procedures, their threads, stepped or free-running, and the signal
// generators and buffer layouts of what they deliver.
#include "platform/testing/SimulatedAudioHardware.h"

#include "platform/testing/SimulatedAudioObjects.h"

#include <chrono>
#include <cmath>

namespace sonarglow {

namespace {

// One flag per thread, so a test thread reads false even while an IO thread is inside a callback.
thread_local bool tInsideCallback = false;

} // namespace

// Advances the counter without waiting, then runs the cycles on the IO threads. The call returns
// once they are done, so code that polls with sleeps sees audio progress between two polls.
void SimulatedAudioHardware::Clock::sleepMs(int ms)
{
    m_now += ms;
    ++m_sleeps;
    m_hardware.runCycles(m_hardware.m_cyclesPerSleep);
}

bool SimulatedAudioHardware::insideIoCallback()
{
    return tInsideCallback;
}

// The pointer stays owned by m_procs and is valid only until the entry is removed, so callers keep
// m_mutex while they use it.
SimulatedAudioHardware::IoProc* SimulatedAudioHardware::findProc(AudioObjectId device, AudioIoProcId proc) const
{
    const auto it = m_procs.constFind(proc);
    return it == m_procs.constEnd() || (*it)->device != device ? nullptr : it->get();
}

void SimulatedAudioHardware::dropIoProcs(AudioObjectId device)
{
    for (auto it = m_procs.begin(); it != m_procs.end();) {
        if ((*it)->device == device) {
            // The thread works on a raw pointer to the entry, so it has to be joined before the
            // erase can free it.
            stopThread(**it);
            it = m_procs.erase(it);
        } else {
            ++it;
        }
    }
}

// IO procedures

AudioStatus SimulatedAudioHardware::createIoProc(AudioObjectId device, AudioIoFunction function, void* context,
                                                 AudioIoProcId* proc)
{
    std::lock_guard lock(m_mutex);
    // An injected failure returns before anything is looked up or changed, so a failed call leaves
    // no procedure behind.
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
    // Starting twice succeeds without a second thread; assigning over a std::thread that is still
    // joinable would terminate the program.
    if (entry.started)
        return kAudioOk;
    const Object* object = find(device);
    // Nothing to stream from a tap whose device is gone.
    if (object->kind == Object::Kind::Aggregate && lostItsTappedDevice(*object))
        return kAudioFailed;
    entry.silent = object->silent;
    entry.freeRunning = m_freeRunning;
    // stopThread() leaves quit set, and a restarted thread would return at once if it were not
    // cleared. The phase is not reset, so the sine continues where it stopped.
    entry.quit = false;
    entry.pending = 0;
    // The layout generation counts up from 0, so this value never matches it in practice and
    // prepareBuffers() rebuilds even when the layout is unchanged. That picks up a device rate or
    // frame size edited since the last start.
    entry.generation = ~quint64(0);
    // The buffers must exist before the thread does, because a free-running thread delivers
    // without calling prepareBuffers() itself.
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

// Ends the thread and waits for a callback in progress, so the function is not called again after
// this returns. Does nothing for a procedure that is not started, which is why stopping twice
// succeeds.
void SimulatedAudioHardware::stopThread(IoProc& proc)
{
    if (!proc.started)
        return;
    {
        // Changing quit under the mutex keeps the thread from missing the wake between its check
        // and its wait. The lock is released before the join, since the thread needs it to finish.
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

// Resolves the rate, signals and layout into ready buffers, so that deliver() reads only the
// procedure's own data and needs no m_mutex. Returns early while the generation is unchanged.
void SimulatedAudioHardware::prepareBuffers(IoProc& proc)
{
    if (proc.generation == m_layoutGeneration)
        return;
    proc.generation = m_layoutGeneration;
    const Object* device = find(proc.device);
    proc.rate = device ? device->rate : 48000;
    proc.frames = device ? device->frameSize : 512;
    // Falls back from the source's own signal to the one set for "", then to a default Signal,
    // 1000 Hz at amplitude 0.5.
    proc.signal = m_signals.value(device ? device->signalSource : QString(), m_signals.value(QString()));
    proc.layout = m_layout;
    proc.bufferSignals.clear();
    if (proc.layout.isEmpty() && device && device->kind == Object::Kind::Aggregate) {
        // One stereo buffer per tap from the tap's own signal; a process tap's is null while its process
        // plays nothing.
        for (qsizetype i = 0; i < device->tapSignals.size(); ++i) {
            const AudioObjectId process = device->tapProcesses.value(i);
            const Object* player = process ? find(process) : nullptr;
            // Process 0 marks a tap without a process, which is never silent here. A process that
            // has been removed counts as playing nothing. The state is taken when the buffers are
            // built, not at each delivery.
            const bool silent = process && (!player || !player->runningOutput);
            proc.layout.append(BufferSpec{2, 0, silent, {}});
            proc.bufferSignals.push_back(m_signals.value(device->tapSignals[i], m_signals.value(QString())));
        }
    } else if (proc.layout.isEmpty()) {
        quint32 channels = 0;
        // Input buffers of 1 and 2 channels become one interleaved buffer of 3; a device without
        // inputs gets an empty buffer list.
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
        // The pointers below refer to this storage, so it must not be resized until the next
        // rebuild. With 512 frames and 2 channels it holds 1024 floats, a byteSize of 4096, which
        // is reported even when the data pointer is null.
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
        // bufferSignals is filled only for the default layout of an aggregate; buffers of an
        // explicit layout share the procedure's signal.
        const Signal& signal = size_t(i) < proc.bufferSignals.size() ? proc.bufferSignals[size_t(i)] : proc.signal;
        for (size_t f = 0; f < frames; ++f) {
            // Time runs on from the frames already delivered, so the sine has no jump between
            // cycles: at 48000 Hz and 512 frames the second cycle starts at 512 / 48000 s.
            const double t = double(proc.phase + f) / proc.rate;
            const float value = signal.frequency > 0
                ? float(signal.amplitude * std::sin(2.0 * M_PI * signal.frequency * t))
                : signal.amplitude;
            // Channels beyond the given constants carry the signal: one constant of 0.25 on a
            // stereo buffer sets the left channel only.
            for (quint32 c = 0; c < channels; ++c)
                samples[f * channels + c] = c < quint32(spec.channelConstants.size()) ? spec.channelConstants[c] : value;
        }
    }
    // Filled with ones so that a callback that never touches its output is counted below, at most
    // once per delivery.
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

// The mutex is released around deliver(), so quit, pending and freeRunning can change during a
// callback and are read again afterwards.
void SimulatedAudioHardware::ioThread(IoProc* proc)
{
    std::unique_lock lock(proc->mutex);
    for (;;) {
        if (proc->freeRunning) {
            // The wait is both the period timer and the stop signal: 512 frames at 48000 Hz give
            // about 10.7 ms, and only quit ends it early.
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
        // Woken by the switch to free-running with no cycles pending, so the loop goes round to
        // the timed branch.
        if (proc->pending == 0)
            continue;
        lock.unlock();
        // A silent procedure still counts its cycles down, otherwise runCycles() would wait
        // forever.
        if (!proc->silent)
            deliver(*proc);
        lock.lock();
        if (proc->pending > 0)
            --proc->pending;
        if (proc->pending == 0)
            proc->done.notify_all();
    }
}

// Procedures run one after another, each finishing its n cycles before the next begins. m_mutex is
// held throughout, so a callback must not call a method that takes it.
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
        // Taken before pending is set, so the thread cannot finish and notify before the wait
        // below has begun.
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
        // Moves threads waiting for stepped cycles into the timed branch. When switching off, a
        // thread in its timed wait still finishes that period and delivery first.
        entry->wake.notify_all();
    }
}

void SimulatedAudioHardware::setBufferLayout(const QList<BufferSpec>& layout)
{
    std::lock_guard lock(m_mutex);
    m_layout = layout;
    // Makes the next runCycles() rebuild the buffers of each procedure it steps.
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

void SimulatedAudioHardware::setSignal(const QString& source, const Signal& signal)
{
    std::lock_guard lock(m_mutex);
    m_signals.insert(source, signal);
    // Signals are resolved in prepareBuffers(), so a new one also needs a new generation to be
    // heard.
    ++m_layoutGeneration;
}

} // namespace sonarglow
