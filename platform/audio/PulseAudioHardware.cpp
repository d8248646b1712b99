/*
 * Presents a PulseAudio server as taps, aggregate devices and IO procedures. Taps and aggregates
 * are only table entries; recording streams are opened when a procedure starts, with a target
 * worked out from the server's current snapshot. The tables and the snapshot are shared with the
 * loop's thread, so the calls below take the loop lock, carry a status through their steps and
 * unlock at a single exit. The server reports back through connectionLost, streamEnded and
 * refreshed, which update the entries and streams and then queue notices for listeners.
 */
#include "platform/audio/PulseAudioHardware.h"

#include "platform/audio/PulseTapAssembly.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace sonarglow {

namespace {

// Serves as both the fragment and the block of a recording device: at 48000 Hz, 512 frames last
// about 10.7 ms.
constexpr unsigned kInputFragmentFrames = 512;

// Gives null when the loop cannot be made or its thread cannot be started. A loop that failed to
// start is freed here, so the rest of the class has only m_loop to test.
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

PulseAudioHardware::PulseAudioHardware()
    : m_loop(startLoop())
    , m_server(m_loop, *this)
{
}

PulseAudioHardware::~PulseAudioHardware()
{
    if (!m_loop)
        return;
    // Procedures and the connection belong to the loop, so they go while it still exists and its
    // thread is held off. The lock must be released before the stop, which waits for that thread
    // to finish; only then may the loop be freed.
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
        // Only procedures that answer true have their device reported; a device with two of them
        // is reported twice.
        if (proc->endWithConnection())
            ended.append({proc->device(), AudioProperty::DeviceIsAlive});
    }
    post(ended);
}

void PulseAudioHardware::streamEnded(AudioObjectId device)
{
    post({AudioPropertyChange{device, AudioProperty::DeviceIsAlive}});
}

// Brings taps and running streams into line with a new snapshot, given the one it replaced.
// Changes found here are appended to those the caller already gathered, and all are posted
// together at the end, once the entries are up to date.
void PulseAudioHardware::refreshed(const PulseSnapshot& before, QList<AudioPropertyChange>& changes)
{
    const PulseSnapshot& now = m_server.state();
    // A tap's format is that of the sink it listens to.
    for (auto it = m_taps.begin(); it != m_taps.end(); ++it) {
        const PulseSink* sink = monitoredSink(*it);
        // A rate of 0 stands for a tap with no sink at present. If the default sink goes from one
        // at 48000 to one at 44100, a whole-mix tap takes the new rate and its TapFormat is
        // announced.
        const double rate = sink ? sink->rate : 0;
        if (rate != it->rate) {
            it->rate = rate;
            changes.append({it.key(), AudioProperty::TapFormat});
        }
    }
    // Whole-mix taps follow the default sink; their streams move with it and keep their rate.
    if (now.defaultSink != before.defaultSink) {
        // When the new default is not among the known sinks, the streams are left where they are.
        if (const PulseSink* sink = now.sinkNamed(now.defaultSink)) {
            for (const auto& proc : std::as_const(m_procs))
                proc->followDefaultSink(sink->monitorIndex);
        }
    }
    followAssembledInputs(before);
    post(changes);
}

// Keeps the streams of running assemblies with the playback they record: pauses are passed on, and
// a move to another sink reopens the stream.
void PulseAudioHardware::followAssembledInputs(const PulseSnapshot& before)
{
    const PulseSnapshot& now = m_server.state();
    for (const auto& proc : std::as_const(m_procs)) {
        if (!proc->isAssembled() || !proc->isRunning())
            continue;
        const QList<AudioObjectId> taps = m_aggregates.value(proc->device()).taps;
        // The position in this list is also the stream's position in the assembly, because
        // openStreams hands the taps over in the same order. Reordering either one would pause or
        // reopen the wrong stream.
        for (qsizetype i = 0; i < taps.size(); ++i) {
            const Tap tap = m_taps.value(taps[i]);
            quint32 index = 0;
            const auto input = inputOf(tap, &index) ? now.inputs.constFind(index) : now.inputs.constEnd();
            if (input == now.inputs.constEnd())
                continue; // gone: its stream ends by itself
            proc->setTapCorked(std::size_t(i), input->corked);
            // The stream is tied to the monitor of the sink it was opened on. If input 7 moves
            // from sink 1 to sink 2, a new target naming sink 2's monitor is needed. An input
            // absent from the earlier snapshot has no move to compare.
            if (before.inputs.contains(index) && before.inputs.value(index).sink != input->sink)
                proc->reopenTap(std::size_t(i), assembledTarget(tap));
        }
    }
}

// True only for a mixdown of exactly one process object that the server resolves to a playback
// input; index has meaning only then. The size is tested before first(), which needs a non-empty
// list.
bool PulseAudioHardware::inputOf(const Tap& tap, quint32* index) const
{
    PulseServer::Kind kind{};
    return tap.description.kind == AudioTapDescription::Kind::ProcessesMixdown && tap.description.processes.size() == 1
        && m_server.resolve(tap.description.processes.first(), &kind, index) && kind == PulseServer::Kind::Input;
}

// Finds a real recording device; the monitor of a sink is refused. The pointer leads into the
// server's snapshot, so use it under the loop lock and copy what must last.
const PulseSource* PulseAudioHardware::inputDevice(AudioObjectId id) const
{
    PulseServer::Kind kind{};
    quint32 index = 0;
    if (!m_server.resolve(id, &kind, &index) || kind != PulseServer::Kind::Source)
        return nullptr;
    const auto source = m_server.state().sources.constFind(index);
    return source == m_server.state().sources.constEnd() || source->isMonitor ? nullptr : &*source;
}

// Describes the stream that records one input of an assembly. When the input or its sink is gone,
// the target comes back as default-made, with no source filled in.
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
    // The rate and period are the assembly's own, not the sink's, so streams from sinks at 44100
    // and 48000 Hz arrive alike and can be combined.
    target.rate = PulseTapAssembly::kRate;
    target.fragmentFrames = PulseTapAssembly::kPeriodFrames;
    return target;
}

void PulseAudioHardware::post(const QList<AudioPropertyChange>& changes)
{
    for (const AudioPropertyChange& change : changes)
        m_listeners.notify(change.object, change.property);
}

// Finds the sink whose monitor a tap records: the default one, the named one, or the one its
// single input plays to. Null means there is nothing to record now. A mixdown of no process or of
// several also gives null, so createTap refuses it.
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
    // A whole-mix tap may be made with no default sink, because it picks one up in refreshed once
    // there is one. The other kinds must have their sink now.
    if (status == kAudioOk && description.kind != AudioTapDescription::Kind::GlobalExcluding && !sink)
        status = kAudioBadValue;
    if (status == kAudioOk) {
        const QUuid uuid = description.uuid.isNull() ? QUuid::createUuid() : description.uuid;
        // Aggregates find a tap by comparing this text exactly, so they must give the uuid in
        // upper case and without braces.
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
    // Turns each tap uid into an id, keeping the order. Ids are never 0, so 0 marks a uid that
    // matched nothing. The loop goes on after a failure, but the first bad status is the one
    // returned.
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
        // An aggregate is assembled only if it has taps and all are mixdowns. One mixdown beside a
        // whole-mix tap is not, and openStreams then turns it down for holding two taps.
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
        if ((*it)->device() == device)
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
    // A procedure can sit on an aggregate or on a real input device, but not on an output device.
    // The object is checked before the arguments, so an unknown device with a null function gives
    // kAudioBadObject.
    if (!m_aggregates.contains(device) && !inputDevice(device))
        status = kAudioBadObject;
    else if (!function || !proc)
        status = kAudioBadValue;
    if (status == kAudioOk) {
        const bool assembled = m_aggregates.value(device).assembled;
        PulseIoProc::Observer& observer = *this;
        auto entry = std::make_shared<PulseIoProc>(m_loop, m_server, observer, device, function, context, assembled);
        const AudioIoProcId id = m_server.newId();
        m_procs.insert(id, entry);
        *proc = id;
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
        const std::shared_ptr<PulseIoProc> found = findProc(device, procId);
        if (!found) {
            status = kAudioBadObject;
        } else {
            // A stream that ended on the server's side is made anew, or the start fails.
            found->closeEndedStream();
            // A procedure that is still running is left alone and the call succeeds.
            if (!found->isRunning())
                status = openStreams(found);
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

// Works out what a procedure must record and opens it. Assemblies get one stream per tap, while a
// single tap or an input device gets one stream. Names and rates are copied into the target first,
// so nothing points into the snapshot while the streams open.
AudioStatus PulseAudioHardware::openStreams(const std::shared_ptr<PulseIoProc>& proc)
{
    const bool isAggregate = m_aggregates.contains(proc->device());
    const Aggregate aggregate = m_aggregates.value(proc->device());
    if (proc->isAssembled()) {
        std::vector<PulseTapAssembly::Tap> taps;
        for (AudioObjectId id : aggregate.taps) {
            const Tap tap = m_taps.value(id);
            quint32 index = 0;
            // An input that is paused already is handed over as corked; later changes arrive
            // through followAssembledInputs.
            const bool corked = inputOf(tap, &index) && m_server.state().inputs.value(index).corked;
            taps.push_back({assembledTarget(tap), corked});
        }
        return proc->startAssembly(taps);
    }

    PulseRecordStream::Target target;
    quint32 blockFrames = 0;
    if (isAggregate) {
        // One stream per aggregate: an aggregate of several taps cannot be forwarded as one stream here.
        if (aggregate.taps.size() != 1)
            return kAudioNotPermitted;
        const Tap tap = m_taps.value(aggregate.taps.first());
        const PulseSink* sink = monitoredSink(tap);
        if (!sink)
            return kAudioFailed;
        // Keeps the block from 1 to 8192 frames: 0 becomes 1 and 9000 becomes 8192. The default of
        // 512 gives quiet fragments of 2048 frames.
        blockFrames = std::clamp<quint32>(aggregate.frameSize, 1, kAudioMaxBufferFrames);
        target.source = sink->monitorName.toUtf8();
        // The whole mix follows the default sink.
        target.movable = tap.description.kind == AudioTapDescription::Kind::GlobalExcluding;
        // The aggregate's own rate, not the sink's present one: made over a 44100 Hz sink, it
        // still asks for 44100 after the default moves to a 48000 Hz one.
        target.rate = aggregate.rate;
        // The server's fragment is ours to choose: the procedure's block while sound plays (a longer one
        // would delay the picture), four of them in long silence; the procedure never gets more than one
        // block at a time.
        target.fragmentFrames = blockFrames;
        target.quietFragmentFrames = 4 * blockFrames;
    } else {
        // An input device records at its own rate and channels.
        const PulseSource* source = inputDevice(proc->device());
        if (!source)
            return kAudioBadObject;
        target.source = source->name.toUtf8();
        target.rate = source->rate;
        // A source that reports no channels is recorded as mono.
        target.channels = std::max<quint32>(1, source->channels);
        blockFrames = kInputFragmentFrames;
        target.fragmentFrames = kInputFragmentFrames;
    }
    return proc->openStream(target, blockFrames);
}

// Both ids must match, so a procedure cannot be started, stopped or destroyed through another
// device.
std::shared_ptr<PulseIoProc> PulseAudioHardware::findProc(AudioObjectId device, AudioIoProcId proc) const
{
    const auto found = m_procs.constFind(proc);
    return found == m_procs.constEnd() || (*found)->device() != device ? nullptr : *found;
}

AudioStatus PulseAudioHardware::stopDevice(AudioObjectId device, AudioIoProcId proc)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    const std::shared_ptr<PulseIoProc> found = findProc(device, proc);
    if (found)
        found->stop();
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
    // Taps and aggregates are known only to this class and the remaining objects only to the
    // server, so both are asked. The property is not checked: a listener for one the object lacks
    // is accepted.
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
    // An unknown id and a mismatched object or address give the same status.
    return known ? kAudioOk : kAudioBadValue;
}

} // namespace sonarglow
