#include "platform/audio/PulseAudioHardware.h"

#include "platform/audio/ApplicationNames.h"

#include <QDateTime>
#include <QSet>

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <functional>

namespace sonarglow {

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr int kRequestTimeoutMs = 3000;
constexpr int kReconnectIntervalMs = 2000;
constexpr quint32 kChannels = 2;

constexpr char kSinkKind = 's';
constexpr char kSourceKind = 'r';
constexpr char kInputKind = 'i';

QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

struct PulseAudioHardware::Proc {
    AudioIoProcId id = 0;
    AudioObjectId device = 0;
    AudioIoFunction function = nullptr;
    void* context = nullptr;
    pa_stream* stream = nullptr;
    quint32 frames = 512;
    bool followsDefault = false;
    bool holdingFragment = false;
    PulseAudioHardware* owner = nullptr;

    // Pulse thread, main-loop lock held: hands the readable data on in blocks of at most `frames`.
    static void onRead(pa_stream* stream, size_t, void* self)
    {
        auto* proc = static_cast<Proc*>(self);
        const size_t frameBytes = kChannels * sizeof(float);
        const size_t blockBytes = size_t(proc->frames) * frameBytes;
        // The last fragment of a burst is dropped only once the next one has arrived: holding it keeps
        // the server's shared-memory segment mapped, instead of mapping and unmapping it per packet.
        if (proc->holdingFragment) {
            pa_stream_drop(stream);
            proc->holdingFragment = false;
        }
        // Only what is readable now: a slow callback must not keep the main-loop lock forever.
        size_t budget = pa_stream_readable_size(stream);
        while (budget != size_t(-1) && budget > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            for (size_t offset = 0; offset + frameBytes <= bytes;) {
                const size_t chunk = std::min(blockBytes, (bytes - offset) / frameBytes * frameBytes);
                AudioBuffer buffer{kChannels, quint32(chunk),
                                   data ? const_cast<char*>(static_cast<const char*>(data) + offset) : nullptr};
                const AudioBufferList input{1, &buffer};
                AudioBufferList output{0, nullptr};
                proc->function(&input, &output, proc->context);
                offset += chunk;
            }
            budget = bytes >= budget ? 0 : budget - bytes;
            if (budget == 0 && data) {
                proc->holdingFragment = true;
                return;
            }
            pa_stream_drop(stream);
        }
    }

    static void onState(pa_stream* stream, void* self)
    {
        auto* proc = static_cast<Proc*>(self);
        pa_threaded_mainloop_signal(proc->owner->m_loop, 0);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            proc->owner->post({Change{proc->device, AudioProperty::DeviceIsAlive}});
    }
};

PulseAudioHardware::PulseAudioHardware()
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

PulseAudioHardware::~PulseAudioHardware()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    for (const auto& proc : std::as_const(m_procs))
        stopStream(*proc);
    m_procs.clear();
    m_listeners.clear();
    disconnect();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// Connection

void PulseAudioHardware::onContextState(pa_context* context, void* self)
{
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && hardware->m_connected) {
        // Every stream ends with the connection; objects come back with new ids after a reconnect.
        QList<Change> ended;
        for (const auto& proc : std::as_const(hardware->m_procs)) {
            if (proc->stream) {
                hardware->stopStream(*proc);
                ended.append(Change{proc->device, AudioProperty::DeviceIsAlive});
            }
        }
        hardware->post(ended);
        hardware->m_connected = false;
        hardware->m_next = Snapshot{};
        hardware->m_refreshPending = 0;
        hardware->finishRefresh();
    }
    pa_threaded_mainloop_signal(hardware->m_loop, 0);
}

bool PulseAudioHardware::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    struct Timeout {
        pa_threaded_mainloop* loop;
        bool expired = false;
    } timeout{m_loop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    pa_time_event* event = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(timeoutMs) * 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* t = static_cast<Timeout*>(data);
            t->expired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timeout);
    while (!done() && !timeout.expired)
        pa_threaded_mainloop_wait(m_loop);
    if (event)
        api->time_free(event);
    return done();
}

AudioStatus PulseAudioHardware::ensureConnected()
{
    if (!m_loop)
        return kAudioNoServer;
    if (m_connected)
        return kAudioOk;
    if (m_context && nowMs() - m_lastConnectAttemptMs < kReconnectIntervalMs)
        return kAudioNoServer;
    disconnect();
    m_lastConnectAttemptMs = nowMs();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "sonarglow");
    if (!m_context)
        return kAudioNoServer;
    pa_context_set_state_callback(m_context, &PulseAudioHardware::onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return kAudioNoServer;
    const auto settled = [this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitFor(settled, kConnectTimeoutMs) || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return kAudioNoServer;

    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
            static_cast<PulseAudioHardware*>(self)->startRefresh();
        },
        this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                             | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr))
        pa_operation_unref(op);
    m_connected = true;
    const quint64 before = m_refreshes;
    startRefresh();
    if (!waitFor([this, before] { return m_refreshes > before || !m_connected; }, kRequestTimeoutMs)
        || !m_connected)
        return kAudioNoServer;
    return kAudioOk;
}

void PulseAudioHardware::disconnect()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_connected = false;
}

// The server state, refreshed on every subscription event

void PulseAudioHardware::startRefresh()
{
    if (!m_connected)
        return;
    if (m_refreshPending > 0) {
        m_refreshAgain = true;
        return;
    }
    m_next = Snapshot{};
    m_refreshPending = 4;
    pa_operation* ops[4] = {
        pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* self = static_cast<PulseAudioHardware*>(data);
                if (info) {
                    self->m_next.defaultSink = fromUtf8(info->default_sink_name);
                    self->m_next.defaultSource = fromUtf8(info->default_source_name);
                }
                self->refreshStepDone();
            },
            this),
        pa_context_get_sink_info_list(
            m_context,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* self = static_cast<PulseAudioHardware*>(data);
                if (eol != 0) {
                    self->refreshStepDone();
                    return;
                }
                Sink sink;
                sink.index = info->index;
                sink.name = fromUtf8(info->name);
                sink.description = fromUtf8(info->description);
                sink.rate = info->sample_spec.rate;
                sink.channels = info->sample_spec.channels;
                sink.monitorIndex = info->monitor_source;
                sink.monitorName = fromUtf8(info->monitor_source_name);
                self->m_next.sinks.insert(sink.index, sink);
            },
            this),
        pa_context_get_source_info_list(
            m_context,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* self = static_cast<PulseAudioHardware*>(data);
                if (eol != 0) {
                    self->refreshStepDone();
                    return;
                }
                Source source;
                source.index = info->index;
                source.name = fromUtf8(info->name);
                source.description = fromUtf8(info->description);
                source.rate = info->sample_spec.rate;
                source.channels = info->sample_spec.channels;
                source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
                self->m_next.sources.insert(source.index, source);
            },
            this),
        pa_context_get_sink_input_info_list(
            m_context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                auto* self = static_cast<PulseAudioHardware*>(data);
                if (eol != 0) {
                    self->refreshStepDone();
                    return;
                }
                const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                if (!pid)
                    return;
                SinkInput input;
                input.index = info->index;
                input.sink = info->sink;
                input.pid = QByteArray(pid).toLongLong();
                input.corked = info->corked != 0;
                input.applicationKey = ApplicationNames::applicationKey(
                    fromUtf8(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID)),
                    fromUtf8(pa_proplist_gets(info->proplist, "pipewire.access.portal.app_id")),
                    fromUtf8(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY)));
                if (input.pid > 0)
                    self->m_next.inputs.insert(input.index, input);
            },
            this),
    };
    for (pa_operation* op : ops) {
        if (op)
            pa_operation_unref(op);
        else
            --m_refreshPending;
    }
    if (m_refreshPending == 0)
        finishRefresh();
}

void PulseAudioHardware::refreshStepDone()
{
    if (--m_refreshPending == 0)
        finishRefresh();
}

AudioObjectId PulseAudioHardware::idFor(char kind, quint32 index)
{
    const quint64 key = (quint64(quint8(kind)) << 32) | index;
    const auto found = m_idByKey.constFind(key);
    if (found != m_idByKey.constEnd())
        return *found;
    const AudioObjectId id = m_nextId++;
    m_idByKey.insert(key, id);
    m_keyById.insert(id, key);
    return id;
}

bool PulseAudioHardware::resolve(AudioObjectId id, char* kind, quint32* index) const
{
    const auto found = m_keyById.constFind(id);
    if (found == m_keyById.constEnd())
        return false;
    *kind = char(*found >> 32);
    *index = quint32(*found);
    return true;
}

void PulseAudioHardware::assignIds(const Snapshot& snapshot)
{
    // Ids of objects that are gone are dropped, so a returning index gets a new id.
    QSet<quint64> live;
    for (const Sink& sink : snapshot.sinks)
        live.insert((quint64(quint8(kSinkKind)) << 32) | sink.index);
    for (const Source& source : snapshot.sources)
        live.insert((quint64(quint8(kSourceKind)) << 32) | source.index);
    for (const SinkInput& input : snapshot.inputs)
        live.insert((quint64(quint8(kInputKind)) << 32) | input.index);
    for (auto it = m_idByKey.begin(); it != m_idByKey.end();) {
        if (!live.contains(it.key())) {
            m_keyById.remove(*it);
            it = m_idByKey.erase(it);
        } else {
            ++it;
        }
    }
    for (quint64 key : std::as_const(live))
        idFor(char(key >> 32), quint32(key));
}

QList<AudioObjectId> PulseAudioHardware::deviceIds(const Snapshot& snapshot)
{
    QList<AudioObjectId> ids;
    for (const Sink& sink : snapshot.sinks)
        ids.append(idFor(kSinkKind, sink.index));
    for (const Source& source : snapshot.sources) {
        if (!source.isMonitor)
            ids.append(idFor(kSourceKind, source.index));
    }
    return ids;
}

QList<AudioObjectId> PulseAudioHardware::processIds(const Snapshot& snapshot)
{
    QList<AudioObjectId> ids;
    for (const SinkInput& input : snapshot.inputs)
        ids.append(idFor(kInputKind, input.index));
    return ids;
}

AudioObjectId PulseAudioHardware::defaultOutputId(const Snapshot& snapshot)
{
    for (const Sink& sink : snapshot.sinks) {
        if (sink.name == snapshot.defaultSink)
            return idFor(kSinkKind, sink.index);
    }
    return 0;
}

AudioObjectId PulseAudioHardware::defaultInputId(const Snapshot& snapshot)
{
    for (const Source& source : snapshot.sources) {
        if (source.name == snapshot.defaultSource)
            return source.isMonitor ? 0 : idFor(kSourceKind, source.index);
    }
    return 0;
}

void PulseAudioHardware::finishRefresh()
{
    QHash<AudioObjectId, double> oldTapRates;
    for (auto it = m_taps.cbegin(); it != m_taps.cend(); ++it) {
        const Sink* sink = monitoredSink(*it);
        oldTapRates.insert(it.key(), sink ? sink->rate : 0);
    }
    Snapshot old = std::move(m_state);
    m_state = std::move(m_next);
    m_next = Snapshot{};
    const QList<AudioObjectId> oldDevices = deviceIds(old);
    const QList<AudioObjectId> oldProcesses = processIds(old);
    const AudioObjectId oldOutput = defaultOutputId(old);
    const AudioObjectId oldInput = defaultInputId(old);
    assignIds(m_state);
    ++m_refreshes;

    QList<Change> changes;
    if (deviceIds(m_state) != oldDevices)
        changes.append({kAudioSystemObject, AudioProperty::Devices});
    if (processIds(m_state) != oldProcesses)
        changes.append({kAudioSystemObject, AudioProperty::ProcessObjectList});
    const AudioObjectId newOutput = defaultOutputId(m_state);
    if (newOutput != oldOutput)
        changes.append({kAudioSystemObject, AudioProperty::DefaultOutputDevice});
    if (defaultInputId(m_state) != oldInput)
        changes.append({kAudioSystemObject, AudioProperty::DefaultInputDevice});
    for (const Sink& sink : std::as_const(m_state.sinks)) {
        const auto before = old.sinks.constFind(sink.index);
        if (before != old.sinks.constEnd() && before->rate != sink.rate)
            changes.append({idFor(kSinkKind, sink.index), AudioProperty::NominalSampleRate});
        if (before != old.sinks.constEnd() && before->description != sink.description)
            changes.append({idFor(kSinkKind, sink.index), AudioProperty::Name});
    }
    for (const Source& source : std::as_const(m_state.sources)) {
        const auto before = old.sources.constFind(source.index);
        if (!source.isMonitor && before != old.sources.constEnd() && before->rate != source.rate)
            changes.append({idFor(kSourceKind, source.index), AudioProperty::NominalSampleRate});
    }
    for (const SinkInput& input : std::as_const(m_state.inputs)) {
        const auto before = old.inputs.constFind(input.index);
        if (before != old.inputs.constEnd() && before->corked != input.corked)
            changes.append({idFor(kInputKind, input.index), AudioProperty::ProcessIsRunningOutput});
    }
    // A tap's format is that of the sink it listens to.
    for (auto it = m_taps.cbegin(); it != m_taps.cend(); ++it) {
        const Sink* sink = monitoredSink(*it);
        if (oldTapRates.value(it.key()) != (sink ? sink->rate : 0))
            changes.append({it.key(), AudioProperty::TapFormat});
    }
    // Whole-mix taps follow the default sink; their streams move with it and keep their rate.
    if (m_state.defaultSink != old.defaultSink) {
        const Sink* sink = sinkNamed(m_state.defaultSink);
        for (const auto& proc : std::as_const(m_procs)) {
            if (!proc->followsDefault || !proc->stream || !sink)
                continue;
            if (pa_operation* op = pa_context_move_source_output_by_index(
                    m_context, pa_stream_get_index(proc->stream), sink->monitorIndex, nullptr, nullptr))
                pa_operation_unref(op);
        }
    }
    // A process tap listens to the monitor of its sink input's sink: when the input moves, so does it.
    for (const auto& proc : std::as_const(m_procs)) {
        const Aggregate aggregate = m_aggregates.value(proc->device);
        if (!proc->stream || aggregate.taps.size() != 1)
            continue;
        const Tap tap = m_taps.value(aggregate.taps.first());
        char kind = 0;
        quint32 index = 0;
        if (tap.description.kind != AudioTapDescription::Kind::ProcessesMixdown || tap.description.processes.isEmpty()
            || !resolve(tap.description.processes.first(), &kind, &index) || !old.inputs.contains(index)
            || !m_state.inputs.contains(index) || old.inputs.value(index).sink == m_state.inputs.value(index).sink)
            continue;
        stopStream(*proc);
        openStream(*proc, false);
    }
    post(changes);
    pa_threaded_mainloop_signal(m_loop, 0);
    if (m_refreshAgain) {
        m_refreshAgain = false;
        startRefresh();
    }
}

void PulseAudioHardware::post(const QList<Change>& changes)
{
    for (const Change& change : changes)
        m_listeners.notify(change.object, change.property);
}

const PulseAudioHardware::Sink* PulseAudioHardware::sinkNamed(const QString& name) const
{
    for (const Sink& sink : m_state.sinks) {
        if (sink.name == name)
            return &sink;
    }
    return nullptr;
}

const PulseAudioHardware::Sink* PulseAudioHardware::monitoredSink(const Tap& tap) const
{
    switch (tap.description.kind) {
    case AudioTapDescription::Kind::GlobalExcluding:
        return sinkNamed(m_state.defaultSink);
    case AudioTapDescription::Kind::DeviceExcluding:
        return sinkNamed(tap.description.deviceUid);
    case AudioTapDescription::Kind::ProcessesMixdown: {
        char kind = 0;
        quint32 index = 0;
        if (tap.description.processes.size() != 1 || !resolve(tap.description.processes.first(), &kind, &index)
            || kind != kInputKind || !m_state.inputs.contains(index))
            return nullptr;
        const auto sink = m_state.sinks.constFind(m_state.inputs.value(index).sink);
        return sink == m_state.sinks.constEnd() ? nullptr : &*sink;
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
    AudioStatus status = ensureConnected();
    if (status == kAudioOk && !tap)
        status = kAudioBadValue;
    Tap entry{description, {}};
    if (status == kAudioOk && description.kind != AudioTapDescription::Kind::GlobalExcluding
        && !monitoredSink(entry))
        status = kAudioBadValue;
    if (status == kAudioOk) {
        const QUuid uuid = description.uuid.isNull() ? QUuid::createUuid() : description.uuid;
        entry.uid = uuid.toString(QUuid::WithoutBraces).toUpper();
        const AudioObjectId id = m_nextId++;
        m_taps.insert(id, entry);
        m_tapOrder.append(id);
        *tap = id;
        post({Change{kAudioSystemObject, AudioProperty::TapList}});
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
        post({Change{kAudioSystemObject, AudioProperty::TapList}});
    pa_threaded_mainloop_unlock(m_loop);
    return existed ? kAudioOk : kAudioBadObject;
}

AudioStatus PulseAudioHardware::createAggregateDevice(const AudioAggregateDescription& description,
                                                      AudioObjectId* device)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    AudioStatus status = ensureConnected();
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
        if (!sinkNamed(uid))
            status = status == kAudioOk ? kAudioBadValue : status;
    }
    if (status == kAudioOk) {
        // The rate the streams will deliver: that of the first tap's sink at this moment.
        if (!aggregate.taps.isEmpty()) {
            if (const Sink* sink = monitoredSink(m_taps.value(aggregate.taps.first())))
                aggregate.rate = sink->rate;
        }
        const AudioObjectId id = m_nextId++;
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
    for (auto it = m_procs.begin(); it != m_procs.end();) {
        if ((*it)->device == device) {
            stopStream(**it);
            it = m_procs.erase(it);
        } else {
            ++it;
        }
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
    if (!m_aggregates.contains(device))
        status = kAudioBadObject;
    else if (!function || !proc)
        status = kAudioBadValue;
    if (status == kAudioOk) {
        auto entry = std::make_shared<Proc>();
        entry->id = m_nextId++;
        entry->device = device;
        entry->function = function;
        entry->context = context;
        entry->owner = this;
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
    AudioStatus status = ensureConnected();
    Proc* found = findProc(device, procId);
    if (status == kAudioOk && !found)
        status = kAudioBadObject;
    if (status == kAudioOk && !found->stream)
        status = openStream(*found, true);
    pa_threaded_mainloop_unlock(m_loop);
    return status;
}

AudioStatus PulseAudioHardware::openStream(Proc& proc, bool waitUntilReady)
{
    AudioStatus status = kAudioOk;
    const Aggregate aggregate = m_aggregates.value(proc.device);
    // One stream per aggregate: an aggregate of several taps cannot be forwarded as one stream here.
    if (aggregate.taps.size() != 1)
        status = kAudioNotPermitted;
    const Tap tap = status == kAudioOk ? m_taps.value(aggregate.taps.first()) : Tap{};
    const Sink* sink = status == kAudioOk ? monitoredSink(tap) : nullptr;
    if (status == kAudioOk && !sink)
        status = kAudioFailed;
    if (status == kAudioOk) {
        proc.frames = std::clamp<quint32>(aggregate.frameSize, 1, kAudioMaxBufferFrames);
        proc.followsDefault = tap.description.kind == AudioTapDescription::Kind::GlobalExcluding;
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, quint32(aggregate.rate), quint8(kChannels)};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        proc.stream = pa_stream_new(m_context, "sonarglow capture", &spec, &map);
        if (!proc.stream) {
            status = kAudioFailed;
        } else {
            if (tap.description.kind == AudioTapDescription::Kind::ProcessesMixdown) {
                char kind = 0;
                quint32 index = 0;
                resolve(tap.description.processes.first(), &kind, &index);
                pa_stream_set_monitor_stream(proc.stream, index);
            }
            pa_stream_set_read_callback(proc.stream, &Proc::onRead, &proc);
            pa_stream_set_state_callback(proc.stream, &Proc::onState, &proc);
            pa_buffer_attr attr;
            attr.maxlength = quint32(-1);
            attr.tlength = quint32(-1);
            attr.prebuf = quint32(-1);
            attr.minreq = quint32(-1);
            attr.fragsize = proc.frames * kChannels * sizeof(float);
            const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY
                                                 | (proc.followsDefault ? 0 : PA_STREAM_DONT_MOVE));
            const QByteArray source = sink->monitorName.toUtf8();
            if (pa_stream_connect_record(proc.stream, source.constData(), &attr, flags) < 0) {
                status = kAudioFailed;
            } else {
                pa_stream* stream = proc.stream;
                const auto settled = [stream] {
                    const pa_stream_state_t state = pa_stream_get_state(stream);
                    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                };
                if (waitUntilReady
                    && (!waitFor(settled, kRequestTimeoutMs) || pa_stream_get_state(stream) != PA_STREAM_READY))
                    status = kAudioFailed;
            }
            if (status != kAudioOk)
                stopStream(proc);
        }
    }
    return status;
}

PulseAudioHardware::Proc* PulseAudioHardware::findProc(AudioObjectId device, AudioIoProcId proc) const
{
    const auto found = m_procs.constFind(proc);
    return found == m_procs.constEnd() || (*found)->device != device ? nullptr : found->get();
}

void PulseAudioHardware::stopStream(Proc& proc)
{
    if (!proc.stream)
        return;
    // Callbacks run with the main-loop lock held, which the caller holds: none runs now, none follows.
    pa_stream_set_read_callback(proc.stream, nullptr, nullptr);
    pa_stream_set_state_callback(proc.stream, nullptr, nullptr);
    pa_stream_disconnect(proc.stream);
    pa_stream_unref(proc.stream);
    proc.stream = nullptr;
    proc.holdingFragment = false;
}

AudioStatus PulseAudioHardware::stopDevice(AudioObjectId device, AudioIoProcId proc)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    Proc* found = findProc(device, proc);
    if (found)
        stopStream(*found);
    pa_threaded_mainloop_unlock(m_loop);
    return found ? kAudioOk : kAudioBadObject;
}

AudioStatus PulseAudioHardware::destroyIoProc(AudioObjectId device, AudioIoProcId proc)
{
    if (!m_loop)
        return kAudioNoServer;
    pa_threaded_mainloop_lock(m_loop);
    Proc* found = findProc(device, proc);
    if (found) {
        stopStream(*found);
        m_procs.remove(proc);
    }
    pa_threaded_mainloop_unlock(m_loop);
    return found ? kAudioOk : kAudioBadObject;
}

// Properties

AudioStatus PulseAudioHardware::readValue(AudioObjectId id, AudioPropertyAddress address, AudioPropertyValue* value)
{
    if (id == kAudioSystemObject) {
        switch (address.property) {
        case AudioProperty::ProcessObjectList:
            *value = processIds(m_state);
            return kAudioOk;
        case AudioProperty::TapList:
            *value = m_tapOrder;
            return kAudioOk;
        case AudioProperty::Devices:
            *value = deviceIds(m_state);
            return kAudioOk;
        case AudioProperty::DefaultOutputDevice:
            *value = quint32(defaultOutputId(m_state));
            return kAudioOk;
        case AudioProperty::DefaultInputDevice:
            *value = quint32(defaultInputId(m_state));
            return kAudioOk;
        default:
            return kAudioUnknownProperty;
        }
    }
    if (const auto tap = m_taps.constFind(id); tap != m_taps.constEnd()) {
        switch (address.property) {
        case AudioProperty::TapUid:
            *value = tap->uid;
            return kAudioOk;
        case AudioProperty::TapDescription:
            *value = tap->description;
            return kAudioOk;
        case AudioProperty::TapFormat: {
            const Sink* sink = monitoredSink(*tap);
            *value = AudioStreamFormat{sink ? sink->rate : 0, kChannels};
            return kAudioOk;
        }
        default:
            return kAudioUnknownProperty;
        }
    }
    if (const auto aggregate = m_aggregates.constFind(id); aggregate != m_aggregates.constEnd()) {
        switch (address.property) {
        case AudioProperty::DeviceUid:
            *value = aggregate->description.uid;
            return kAudioOk;
        case AudioProperty::Name:
            *value = aggregate->description.name;
            return kAudioOk;
        case AudioProperty::NominalSampleRate:
            *value = aggregate->rate;
            return kAudioOk;
        case AudioProperty::StreamConfiguration: {
            if (address.scope == AudioScope::Global)
                return kAudioUnknownProperty;
            AudioStreamConfiguration streams;
            if (address.scope == AudioScope::Input) {
                for (qsizetype i = 0; i < aggregate->taps.size(); ++i)
                    streams.channelsPerBuffer.append(kChannels);
            } else {
                for (const QString& uid : aggregate->description.subdevices) {
                    if (const Sink* sink = sinkNamed(uid))
                        streams.channelsPerBuffer.append(sink->channels);
                }
            }
            *value = streams;
            return kAudioOk;
        }
        case AudioProperty::BufferFrameSize:
            *value = aggregate->frameSize;
            return kAudioOk;
        case AudioProperty::DeviceIsAlive:
            *value = quint32(1);
            return kAudioOk;
        default:
            return kAudioUnknownProperty;
        }
    }
    char kind = 0;
    quint32 index = 0;
    if (!resolve(id, &kind, &index))
        return kAudioBadObject;
    if (kind == kInputKind) {
        const SinkInput input = m_state.inputs.value(index);
        switch (address.property) {
        case AudioProperty::ProcessPid:
            *value = quint32(input.pid);
            return kAudioOk;
        case AudioProperty::ProcessBundleId:
            *value = input.applicationKey;
            return kAudioOk;
        case AudioProperty::ProcessIsRunningOutput:
            *value = quint32(input.corked ? 0 : 1);
            return kAudioOk;
        default:
            return kAudioUnknownProperty;
        }
    }
    const bool isSink = kind == kSinkKind;
    const Sink sink = m_state.sinks.value(index);
    const Source source = m_state.sources.value(index);
    switch (address.property) {
    case AudioProperty::DeviceUid:
        *value = isSink ? sink.name : source.name;
        return kAudioOk;
    case AudioProperty::Name:
        *value = isSink ? sink.description : source.description;
        return kAudioOk;
    case AudioProperty::NominalSampleRate:
        *value = isSink ? sink.rate : source.rate;
        return kAudioOk;
    case AudioProperty::StreamConfiguration: {
        if (address.scope == AudioScope::Global)
            return kAudioUnknownProperty;
        AudioStreamConfiguration streams;
        const bool wantOutput = address.scope == AudioScope::Output;
        if (wantOutput == isSink)
            streams.channelsPerBuffer.append(isSink ? sink.channels : source.channels);
        *value = streams;
        return kAudioOk;
    }
    case AudioProperty::BufferFrameSize:
        *value = quint32(512);
        return kAudioOk;
    case AudioProperty::DeviceIsAlive:
        *value = quint32(1);
        return kAudioOk;
    default:
        return kAudioUnknownProperty;
    }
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
    AudioStatus status = ensureConnected();
    if (status == kAudioOk)
        status = readValue(object, address, value);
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
        if (const quint32 frames = audioBufferFrameSize(value)) {
            aggregate->frameSize = frames;
            status = kAudioOk;
        } else {
            status = kAudioBadValue;
        }
    } else if (object != kAudioSystemObject && !m_taps.contains(object) && !m_keyById.contains(object)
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
    AudioStatus status = ensureConnected();
    if (status == kAudioOk && (!listener || !id))
        status = kAudioBadValue;
    if (status == kAudioOk && object != kAudioSystemObject && !m_taps.contains(object)
        && !m_aggregates.contains(object) && !m_keyById.contains(object))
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
