#include "platform/audio/PulseAudioHardware.h"

#include "platform/audio/PulseRecordStream.h"
#include "platform/audio/PulseTapAssembly.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace sonarglow {

namespace {

constexpr int kStreamTimeoutMs = 3000;
constexpr quint32 kChannels = PulseRecordStream::kChannels;
constexpr unsigned kInputFragmentFrames = 512;

pa_threaded_mainloop* startLoop()
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (loop && pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        return nullptr;
    }
    return loop;
}

} // namespace

struct PulseAudioHardware::Proc {
    explicit Proc(PulseAudioHardware* owner)
        : owner(owner)
        , stream(owner->m_loop, &Proc::forward, &Proc::ended, this)
    {
    }

    // Pulse thread, main-loop lock held: hands the fragment on in blocks of at most `frames`.
    static void forward(const void* data, size_t bytes, void* self)
    {
        auto* proc = static_cast<Proc*>(self);
        const size_t frameBytes = proc->channels * sizeof(float);
        const size_t blockBytes = size_t(proc->frames) * frameBytes;
        for (size_t offset = 0; offset + frameBytes <= bytes;) {
            const size_t chunk = std::min(blockBytes, (bytes - offset) / frameBytes * frameBytes);
            AudioBuffer buffer{proc->channels, quint32(chunk),
                               data ? const_cast<char*>(static_cast<const char*>(data) + offset) : nullptr};
            const AudioBufferList input{1, &buffer};
            AudioBufferList output{0, nullptr};
            proc->function(&input, &output, proc->context);
            offset += chunk;
        }
    }

    static void ended(void* self)
    {
        auto* proc = static_cast<Proc*>(self);
        proc->streamEnded = true;
        proc->owner->post({AudioPropertyChange{proc->device, AudioProperty::DeviceIsAlive}});
    }

    bool isRunning() const { return stream.isOpen() || (assembly && assembly->isRunning()); }

    PulseAudioHardware* owner;
    AudioIoProcId id = 0;
    AudioObjectId device = 0;
    AudioIoFunction function = nullptr;
    void* context = nullptr;
    quint32 frames = 512;
    quint32 channels = kChannels;
    bool followsDefault = false;
    // Its stream ended on the server's side (the source went away, or the connection): the aggregate
    // is no longer alive.
    bool streamEnded = false;
    // One stream: an aggregate of one whole-mix or device tap, or an input device.
    PulseRecordStream stream;
    // One stream per tap: an aggregate of process taps.
    std::unique_ptr<PulseTapAssembly> assembly;
};

PulseAudioHardware::PulseAudioHardware()
    : m_loop(startLoop())
    , m_server(m_loop, *this)
{
}

PulseAudioHardware::~PulseAudioHardware()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_procs.clear();
    m_listeners.clear();
    m_server.disconnect();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// What the server reports

void PulseAudioHardware::connectionLost()
{
    QList<AudioPropertyChange> ended;
    for (const auto& proc : std::as_const(m_procs)) {
        if (proc->isRunning()) {
            proc->stream.close();
            proc->streamEnded = true;
            if (proc->assembly)
                proc->assembly->stop();
            ended.append({proc->device, AudioProperty::DeviceIsAlive});
        }
    }
    post(ended);
}

void PulseAudioHardware::refreshed(const PulseSnapshot& before, QList<AudioPropertyChange>& changes)
{
    const PulseSnapshot& now = m_server.state();
    // A tap's format is that of the sink it listens to.
    for (auto it = m_taps.begin(); it != m_taps.end(); ++it) {
        const PulseSink* sink = monitoredSink(*it);
        const double rate = sink ? sink->rate : 0;
        if (rate != it->rate) {
            it->rate = rate;
            changes.append({it.key(), AudioProperty::TapFormat});
        }
    }
    // Whole-mix taps follow the default sink; their streams move with it and keep their rate.
    if (now.defaultSink != before.defaultSink) {
        if (const PulseSink* sink = now.sinkNamed(now.defaultSink)) {
            for (const auto& proc : std::as_const(m_procs)) {
                if (proc->followsDefault)
                    proc->stream.moveTo(sink->monitorIndex);
            }
        }
    }
    followAssembledInputs(before);
    post(changes);
}

void PulseAudioHardware::followAssembledInputs(const PulseSnapshot& before)
{
    const PulseSnapshot& now = m_server.state();
    for (const auto& proc : std::as_const(m_procs)) {
        if (!proc->assembly || !proc->assembly->isRunning())
            continue;
        const QList<AudioObjectId> taps = m_aggregates.value(proc->device).taps;
        for (qsizetype i = 0; i < taps.size(); ++i) {
            const Tap tap = m_taps.value(taps[i]);
            quint32 index = 0;
            const auto input = inputOf(tap, &index) ? now.inputs.constFind(index) : now.inputs.constEnd();
            if (input == now.inputs.constEnd())
                continue; // gone: its stream ends by itself
            proc->assembly->setCorked(std::size_t(i), input->corked);
            if (before.inputs.contains(index) && before.inputs.value(index).sink != input->sink)
                proc->assembly->reopen(std::size_t(i), m_server.context(), assembledTarget(tap));
        }
    }
}

bool PulseAudioHardware::inputOf(const Tap& tap, quint32* index) const
{
    PulseServer::Kind kind{};
    return tap.description.kind == AudioTapDescription::Kind::ProcessesMixdown && tap.description.processes.size() == 1
        && m_server.resolve(tap.description.processes.first(), &kind, index) && kind == PulseServer::Kind::Input;
}

const PulseSource* PulseAudioHardware::inputDevice(AudioObjectId id) const
{
    PulseServer::Kind kind{};
    quint32 index = 0;
    if (!m_server.resolve(id, &kind, &index) || kind != PulseServer::Kind::Source)
        return nullptr;
    const auto source = m_server.state().sources.constFind(index);
    return source == m_server.state().sources.constEnd() || source->isMonitor ? nullptr : &*source;
}

PulseRecordStream::Target PulseAudioHardware::assembledTarget(const Tap& tap) const
{
    PulseRecordStream::Target target;
    quint32 index = 0;
    const PulseSink* sink = monitoredSink(tap);
    if (!sink || !inputOf(tap, &index))
        return target;
    target.source = sink->monitorName.toUtf8();
    target.monitoredInput = index;
    target.movable = false;
    target.keepsSourceAwake = false;
    target.rate = PulseTapAssembly::kRate;
    target.fragmentFrames = PulseTapAssembly::kPeriodFrames;
    return target;
}

void PulseAudioHardware::post(const QList<AudioPropertyChange>& changes)
{
    for (const AudioPropertyChange& change : changes)
        m_listeners.notify(change.object, change.property);
}

const PulseSink* PulseAudioHardware::monitoredSink(const Tap& tap) const
{
    const PulseSnapshot& state = m_server.state();
    switch (tap.description.kind) {
    case AudioTapDescription::Kind::GlobalExcluding:
        return state.sinkNamed(state.defaultSink);
    case AudioTapDescription::Kind::DeviceExcluding:
        return state.sinkNamed(tap.description.deviceUid);
    case AudioTapDescription::Kind::ProcessesMixdown: {
        PulseServer::Kind kind{};
        quint32 index = 0;
        if (tap.description.processes.size() != 1
            || !m_server.resolve(tap.description.processes.first(), &kind, &index)
            || kind != PulseServer::Kind::Input || !state.inputs.contains(index))
            return nullptr;
        const auto sink = state.sinks.constFind(state.inputs.value(index).sink);
        return sink == state.sinks.constEnd() ? nullptr : &*sink;
    }
    }
    return nullptr;
}

// Taps and aggregates

AudioStatus PulseAudioHardware::createTap(const AudioTapDescription& description, AudioObjectId* tap)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    AudioStatus status = m_server.ensureConnected();
    if (status == kAudioOk && !tap)
        status = kAudioBadValue;
    Tap entry{description, {}, 0};
    const PulseSink* sink = status == kAudioOk ? monitoredSink(entry) : nullptr;
    if (status == kAudioOk && description.kind != AudioTapDescription::Kind::GlobalExcluding && !sink)
        status = kAudioBadValue;
    if (status == kAudioOk) {
        const QUuid uuid = description.uuid.isNull() ? QUuid::createUuid() : description.uuid;
        entry.uid = uuid.toString(QUuid::WithoutBraces).toUpper();
        entry.rate = sink ? sink->rate : 0;
        const AudioObjectId id = m_server.newId();
        m_taps.insert(id, entry);
        m_tapOrder.append(id);
        *tap = id;
        post({AudioPropertyChange{kAudioSystemObject, AudioProperty::TapList}});
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

AudioStatus PulseAudioHardware::destroyTap(AudioObjectId tap)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    const bool existed = m_taps.remove(tap) > 0;
    m_tapOrder.removeAll(tap);
    if (existed)
        post({AudioPropertyChange{kAudioSystemObject, AudioProperty::TapList}});
    pa_threaded_mainloop_unlock(m_loop);
    return existed ? kAudioOk : kAudioBadObject;
}

AudioStatus PulseAudioHardware::createAggregateDevice(const AudioAggregateDescription& description,
                                                      AudioObjectId* device)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    AudioStatus status = m_server.ensureConnected();
    if (status == kAudioOk && (!device || description.uid.isEmpty()))
        status = kAudioBadValue;
    Aggregate aggregate{description, {}, 48000, 512};
    for (const AudioAggregateDescription::Tap& wanted : description.taps) {
        AudioObjectId found = 0;
        for (auto it = m_taps.cbegin(); it != m_taps.cend(); ++it) {
            if (it->uid == wanted.uid)
                found = it.key();
        }
        if (!found)
            status = status == kAudioOk ? kAudioBadValue : status;
        aggregate.taps.append(found);
    }
    for (const QString& uid : description.subdevices) {
        if (!m_server.state().sinkNamed(uid))
            status = status == kAudioOk ? kAudioBadValue : status;
    }
    if (status == kAudioOk) {
        aggregate.assembled = !aggregate.taps.isEmpty()
            && std::all_of(aggregate.taps.cbegin(), aggregate.taps.cend(), [this](AudioObjectId tap) {
                   return m_taps.value(tap).description.kind == AudioTapDescription::Kind::ProcessesMixdown;
               });
        if (aggregate.assembled) {
            aggregate.rate = PulseTapAssembly::kRate;
            aggregate.frameSize = PulseTapAssembly::kPeriodFrames;
        } else if (!aggregate.taps.isEmpty()) {
            // The rate the stream will deliver: that of the tap's sink at this moment.
            if (const PulseSink* sink = monitoredSink(m_taps.value(aggregate.taps.first())))
                aggregate.rate = sink->rate;
        }
        const AudioObjectId id = m_server.newId();
        m_aggregates.insert(id, aggregate);
        *device = id;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

AudioStatus PulseAudioHardware::destroyAggregateDevice(AudioObjectId device)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    const bool existed = m_aggregates.remove(device) > 0;
    // A procedure's stream closes with it.
    for (auto it = m_procs.begin(); it != m_procs.end();) {
        if ((*it)->device == device)
            it = m_procs.erase(it);
        else
            ++it;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return existed ? kAudioOk : kAudioBadObject;
}

// IO procedures

AudioStatus PulseAudioHardware::createIoProc(AudioObjectId device, AudioIoFunction function, void* context,
                                             AudioIoProcId* proc)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    AudioStatus status = kAudioOk;
    if (!m_aggregates.contains(device) && !inputDevice(device))
        status = kAudioBadObject;
    else if (!function || !proc)
        status = kAudioBadValue;
    if (status == kAudioOk) {
        auto entry = std::make_shared<Proc>(this);
        entry->id = m_server.newId();
        entry->device = device;
        entry->function = function;
        entry->context = context;
        if (m_aggregates.value(device).assembled)
            entry->assembly = std::make_unique<PulseTapAssembly>(m_loop, function, context);
        m_procs.insert(entry->id, entry);
        *proc = entry->id;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

AudioStatus PulseAudioHardware::startDevice(AudioObjectId device, AudioIoProcId procId)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    AudioStatus status = m_server.ensureConnected();
    if (status == kAudioOk) {
        // Shared, so the procedure outlives the wait for its streams even if it is removed meanwhile.
        const std::shared_ptr<Proc> found = findProc(device, procId);
        if (!found)
            status = kAudioBadObject;
        // A stream that ended on the server's side is made anew, or the start fails.
        else if (found->streamEnded)
            found->stream.close();
        if (found && !found->isRunning())
            status = openStreams(found, true);
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

AudioStatus PulseAudioHardware::openStreams(const std::shared_ptr<Proc>& proc, bool waitUntilReady)
{
    const bool isAggregate = m_aggregates.contains(proc->device);
    const Aggregate aggregate = m_aggregates.value(proc->device);
    if (proc->assembly) {
        std::vector<PulseTapAssembly::Tap> taps;
        for (AudioObjectId id : aggregate.taps) {
            const Tap tap = m_taps.value(id);
            quint32 index = 0;
            const bool corked = inputOf(tap, &index) && m_server.state().inputs.value(index).corked;
            taps.push_back({assembledTarget(tap), corked});
        }
        proc->assembly->start(m_server.context(), taps);
        // All streams together within one limit; one that fails only leaves its buffer null.
        if (waitUntilReady
            && m_server.waitUntilReady(proc->assembly->openStreams(), kStreamTimeoutMs) == kAudioNoServer) {
            proc->assembly->stop();
            return kAudioNoServer;
        }
        return kAudioOk;
    }

    PulseRecordStream::Target target;
    if (isAggregate) {
        // One stream per aggregate: an aggregate of several taps cannot be forwarded as one stream here.
        if (aggregate.taps.size() != 1)
            return kAudioNotPermitted;
        const Tap tap = m_taps.value(aggregate.taps.first());
        const PulseSink* sink = monitoredSink(tap);
        if (!sink)
            return kAudioFailed;
        proc->frames = std::clamp<quint32>(aggregate.frameSize, 1, kAudioMaxBufferFrames);
        proc->channels = kChannels;
        proc->followsDefault = tap.description.kind == AudioTapDescription::Kind::GlobalExcluding;
        target.source = sink->monitorName.toUtf8();
        target.movable = proc->followsDefault;
        target.rate = aggregate.rate;
        // The server's fragment is ours to choose: the procedure's block while sound plays (a longer one
        // would delay the picture), four of them in long silence; forward() never hands on more than one.
        target.fragmentFrames = proc->frames;
        target.quietFragmentFrames = 4 * proc->frames;
    } else {
        // An input device records at its own rate and channels.
        const PulseSource* source = inputDevice(proc->device);
        if (!source)
            return kAudioBadObject;
        proc->frames = kInputFragmentFrames;
        proc->channels = std::max<quint32>(1, source->channels);
        target.source = source->name.toUtf8();
        target.rate = source->rate;
        target.channels = proc->channels;
        target.fragmentFrames = kInputFragmentFrames;
    }
    if (!proc->stream.open(m_server.context(), target))
        return kAudioFailed;
    proc->streamEnded = false;
    if (!waitUntilReady)
        return kAudioOk;
    const AudioStatus status = m_server.waitUntilReady({&proc->stream}, kStreamTimeoutMs);
    if (status != kAudioOk)
        proc->stream.close();
    return status;
}

std::shared_ptr<PulseAudioHardware::Proc> PulseAudioHardware::findProc(AudioObjectId device, AudioIoProcId proc) const
{
    const auto found = m_procs.constFind(proc);
    return found == m_procs.constEnd() || (*found)->device != device ? nullptr : *found;
}

AudioStatus PulseAudioHardware::stopDevice(AudioObjectId device, AudioIoProcId proc)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    const std::shared_ptr<Proc> found = findProc(device, proc);
    if (found) {
        found->stream.close();
        if (found->assembly)
            found->assembly->stop();
    }
    pa_threaded_mainloop_unlock(m_loop);
    return found ? kAudioOk : kAudioBadObject;
}

AudioStatus PulseAudioHardware::destroyIoProc(AudioObjectId device, AudioIoProcId proc)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    const bool found = findProc(device, proc) != nullptr;
    // Its streams close with it.
    if (found)
        m_procs.remove(proc);
    pa_threaded_mainloop_unlock(m_loop);
    return found ? kAudioOk : kAudioBadObject;
}

// Properties

std::optional<AudioObjectRecord> PulseAudioHardware::recordOf(AudioObjectId id)
{
    AudioObjectRecord record;
    if (id == kAudioSystemObject) {
        record.kind = AudioObjectRecord::Kind::System;
        record.processes = m_server.processIds();
        record.taps = m_tapOrder;
        record.devices = m_server.deviceIds();
        record.defaultOutput = m_server.defaultOutputId();
        record.defaultInput = m_server.defaultInputId();
        return record;
    }
    if (const auto tap = m_taps.constFind(id); tap != m_taps.constEnd()) {
        record.kind = AudioObjectRecord::Kind::Tap;
        record.uid = tap->uid;
        record.tap = tap->description;
        record.format = AudioStreamFormat{tap->rate, kChannels};
        return record;
    }
    if (const auto aggregate = m_aggregates.constFind(id); aggregate != m_aggregates.constEnd()) {
        record.kind = AudioObjectRecord::Kind::Aggregate;
        record.uid = aggregate->description.uid;
        record.name = aggregate->description.name;
        record.rate = aggregate->rate;
        record.inputBuffers = QList<quint32>(aggregate->taps.size(), kChannels);
        for (const QString& uid : aggregate->description.subdevices) {
            if (const PulseSink* sink = m_server.state().sinkNamed(uid))
                record.outputBuffers.append(sink->channels);
        }
        record.frameSize = aggregate->frameSize;
        record.alive = std::none_of(m_procs.cbegin(), m_procs.cend(), [id](const std::shared_ptr<Proc>& proc) {
            return proc->device == id && proc->streamEnded;
        });
        return record;
    }
    return m_server.recordOf(id);
}

AudioStatus PulseAudioHardware::propertyDataSize(AudioObjectId object, AudioPropertyAddress address, quint32* size)
{
    AudioPropertyValue value;
    const AudioStatus status = propertyData(object, address, &value);
    if (status != kAudioOk)
        return status;
    if (!size)
        return kAudioBadValue;
    *size = audioPropertyDataSize(value);
    return kAudioOk;
}

AudioStatus PulseAudioHardware::propertyData(AudioObjectId object, AudioPropertyAddress address,
                                             AudioPropertyValue* value)
{
    if (!m_loop)
        return kAudioNoServer;
    if (!value)
        return kAudioBadValue;
    pa_threaded_mainloop_lock(m_loop);
    AudioStatus status = m_server.ensureConnected();
    if (status == kAudioOk) {
        const std::optional<AudioObjectRecord> record = recordOf(object);
        status = record ? readAudioObjectProperty(*record, address, value) : kAudioBadObject;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

AudioStatus PulseAudioHardware::setPropertyData(AudioObjectId object, AudioPropertyAddress address,
                                                const AudioPropertyValue& value)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    AudioStatus status = kAudioNotPermitted;
    const auto aggregate = m_aggregates.find(object);
    if (address.property == AudioProperty::BufferFrameSize && aggregate != m_aggregates.end()) {
        if (aggregate->assembled) {
            status = kAudioNotPermitted; // its period is fixed
        } else if (const quint32 frames = audioBufferFrameSize(value)) {
            aggregate->frameSize = frames;
            status = kAudioOk;
        } else {
            status = kAudioBadValue;
        }
    } else if (object != kAudioSystemObject && !m_taps.contains(object) && !m_server.knows(object)
               && aggregate == m_aggregates.end()) {
        status = kAudioBadObject;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

// Listeners

AudioStatus PulseAudioHardware::addPropertyListener(AudioObjectId object, AudioPropertyAddress address,
                                                    AudioPropertyListener listener, AudioListenerId* id)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    AudioStatus status = m_server.ensureConnected();
    if (status == kAudioOk && (!listener || !id))
        status = kAudioBadValue;
    if (status == kAudioOk && object != kAudioSystemObject && !m_taps.contains(object)
        && !m_aggregates.contains(object) && !m_server.knows(object))
        status = kAudioBadObject;
    if (status == kAudioOk)
        *id = m_listeners.add(object, address, std::move(listener));
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

AudioStatus PulseAudioHardware::removePropertyListener(AudioObjectId object, AudioPropertyAddress address,
                                                       AudioListenerId id)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    const bool known = m_listeners.remove(object, address, id);
    pa_threaded_mainloop_unlock(m_loop);
    return known ? kAudioOk : kAudioBadValue;
}

} // namespace sonarglow
