/*
 * Keeps one connection to the sound server, a snapshot of its sinks, sources and sink inputs, and
 * an id for each of them. ensureConnected connects on demand; from then on a subscription event
 * starts a refresh, whose four queries fill m_next, and finishRefresh makes that the current
 * m_state, renews the ids and hands the observer the differences. The main-loop lock guards all of
 * this: callers hold it, and the callbacks run on libpulse's thread with it held. A wait releases
 * the lock, so what was read before a wait may be out of date after it.
 */
#include "platform/audio/PulseServer.h"

#include "platform/audio/ApplicationNames.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

#include <pulse/pulseaudio.h>
#include <pulse/timeval.h>

namespace sonarglow {

namespace {

// One attempt can use up both limits in turn, six seconds in all, which ensureConnected allows for
// when it waits for another thread's attempt.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kRefreshTimeoutMs = 3000;
constexpr int kReconnectIntervalMs = 2000;
// Between the attempts of a call that waits for a server to come back.
constexpr int kReconnectPauseMs = 50;

// Text from libpulse can be null, as pa_proplist_gets returns for a key that is not set; that
// becomes an empty string.
QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// PipeWire's pulse server calls itself "PulseAudio (on PipeWire 0.3.65)" with a PulseAudio protocol
// version; what runs is PipeWire of that version.
QString serverName(const QString& name, const QString& version)
{
    // The group takes what stands between "(on " and the closing bracket, so the example above
    // gives "PipeWire 0.3.65" and the protocol version is dropped.
    static const QRegularExpression onPipeWire(QStringLiteral("\\(on (PipeWire [^)]+)\\)"));
    const QRegularExpressionMatch match = onPipeWire.match(name);
    if (match.hasMatch())
        return match.captured(1);
    if (name.compare(QLatin1String("pulseaudio"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("PulseAudio ") + version;
    // Trimmed so that a missing name and version leave an empty string and no lone space; the
    // system object then answers that it has no name.
    return (name + QLatin1Char(' ') + version).trimmed();
}

// Sinks, sources and sink inputs are numbered separately, so sink 5 and source 5 can exist
// together. The kind in the upper 32 bits keeps their keys apart, and going through quint8 keeps
// its sign from spreading over the upper bits.
quint64 keyOf(PulseServer::Kind kind, quint32 index)
{
    return (quint64(quint8(kind)) << 32) | index;
}

} // namespace

// The pointer leads into this snapshot, so it must not be kept past the lock or a wait: the next
// finished refresh replaces m_state.
const PulseSink* PulseSnapshot::sinkNamed(const QString& name) const
{
    for (const PulseSink& sink : sinks) {
        if (sink.name == name)
            return &sink;
    }
    return nullptr;
}

PulseServer::PulseServer(pa_threaded_mainloop* loop, Observer& observer)
    : m_loop(loop)
    , m_observer(observer)
{
}

// Connection

void PulseServer::onContextState(pa_context* context, void* self)
{
    auto* server = static_cast<PulseServer*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // Only an established connection can be lost. A failure while connecting is left to
    // connectOnce, whose wait reads the state itself.
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && server->m_connected) {
        // Every stream ends with the connection; objects come back with new ids after a reconnect.
        server->m_observer.connectionLost();
        // Must be cleared before finishRefresh, which may call startRefresh for events noted
        // earlier; without a connection that returns at once.
        server->m_connected = false;
        ++server->m_losses;
        server->m_lostUnanswered = true;
        // An empty snapshot goes through the usual path, so the ids are dropped and listeners hear
        // that devices, processes and defaults have gone.
        server->m_next = PulseSnapshot{};
        server->m_refreshPending = 0;
        server->finishRefresh();
    }
    // Signalled for every state, since connectOnce waits for the ready state as well as for a
    // failure.
    pa_threaded_mainloop_signal(server->m_loop, 0);
}

// Sleeps until done() holds or the time is up, with the lock released while it sleeps. A signal on
// the loop wakes its waiters whatever it was meant for, so done() is tested again each time. It
// must not run on libpulse's own thread, which has to stay free to deliver what is waited for.
bool PulseServer::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    struct Timeout {
        pa_threaded_mainloop* loop;
        bool expired = false;
    } timeout{m_loop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    // On the loop itself rather than the context: a wait may run while there is no connection.
    timeval when{};
    // libpulse counts in microseconds: 3000 ms become 3,000,000. A negative time is raised to 0
    // first, because pa_usec_t is unsigned.
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(std::max(timeoutMs, 0)) * 1000);
    pa_time_event* event = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* t = static_cast<Timeout*>(data);
            t->expired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timeout);
    while (!done() && !timeout.expired)
        pa_threaded_mainloop_wait(m_loop);
    // The event points at timeout on this stack frame, so it must be gone before the function
    // returns.
    if (event)
        api->time_free(event);
    // Asked once more, so a condition met just as the time ran out still counts as success.
    return done();
}

AudioStatus PulseServer::ensureConnected()
{
    if (!m_loop)
        return kAudioNoServer;
    if (m_connected)
        return kAudioOk;
    if (m_reconnecting) {
        // Another thread is in the middle of connecting; its waits release the lock, which is how
        // this call got here. A second attempt now would tear down the context the first one is
        // waiting on.
        waitFor([this] { return !m_reconnecting; }, kServerReturnMs + kConnectTimeoutMs + kRefreshTimeoutMs);
        return m_connected ? kAudioOk : kAudioNoServer;
    }
    // Reading the mark also clears it, so only the first call after a loss keeps trying for
    // kServerReturnMs; later ones make a single attempt.
    const bool serverMayReturn = std::exchange(m_lostUnanswered, false);
    // A server that took a connection and never answered is not asked again at every call; one that
    // refused is, since asking costs nothing and it may be back.
    if (!serverMayReturn && m_lastAttemptHung && nowMs() - m_lastConnectAttemptMs < kReconnectIntervalMs)
        return kAudioNoServer;
    m_reconnecting = true;
    const qint64 giveUpAt = nowMs() + (serverMayReturn ? kServerReturnMs : 0);
    AudioStatus status = connectOnce();
    while (status != kAudioOk && nowMs() < giveUpAt) {
        // The condition never holds, so this is a plain pause, with the lock free for others and
        // for libpulse's thread.
        waitFor([] { return false; }, kReconnectPauseMs);
        status = connectOnce();
    }
    // Cleared before the signal, since the threads woken by it test this flag.
    m_reconnecting = false;
    pa_threaded_mainloop_signal(m_loop, 0);
    return status;
}

AudioStatus PulseServer::waitUntilReady(const QList<const PulseRecordStream*>& streams, int timeoutMs)
{
    // The lock is free during the wait, so another thread may close or reopen a stream; the holds
    // keep the original ones readable until the end.
    std::vector<PulseRecordStream::Hold> holds;
    holds.reserve(std::size_t(streams.size()));
    for (const PulseRecordStream* stream : streams)
        holds.emplace_back(*stream);
    // A count instead of m_connected: after a loss and a quick reconnect the flag would be true
    // again, though the streams ended with the old connection.
    const quint64 losses = m_losses;
    const auto anyFailed = [&holds] {
        return std::any_of(holds.cbegin(), holds.cend(), [](const auto& hold) { return hold.hasFailed(); });
    };
    const auto allReady = [&holds] {
        return std::all_of(holds.cbegin(), holds.cend(), [](const auto& hold) { return hold.isReady(); });
    };
    waitFor([&] { return m_losses != losses || anyFailed() || allReady(); }, timeoutMs);
    if (m_losses != losses)
        return kAudioNoServer;
    // Catches a timeout, a failed stream, and one that became ready but was closed or replaced
    // during the wait. With no streams at all the result is kAudioOk.
    for (qsizetype i = 0; i < streams.size(); ++i) {
        if (!holds[std::size_t(i)].isReady() || !streams[i]->isHeldBy(holds[std::size_t(i)]))
            return kAudioFailed;
    }
    return kAudioOk;
}

// Makes one attempt from scratch. It succeeds only once a first refresh has finished on a live
// connection, so the caller finds devices and defaults filled in.
AudioStatus PulseServer::connectOnce()
{
    disconnect();
    m_lastConnectAttemptMs = nowMs();
    m_lastAttemptHung = false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "sonarglow");
    if (!m_context)
        return kAudioNoServer;
    pa_context_set_state_callback(m_context, &PulseServer::onContextState, this);
    // With this flag libpulse does not start a server of its own accord, so a missing one shows up
    // as a failure.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return kAudioNoServer;
    // The steps between connecting and ready count as good states, so this holds only at an end,
    // ready or failed.
    const auto settled = [this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitFor(settled, kConnectTimeoutMs)) {
        m_lastAttemptHung = true;
        return kAudioNoServer;
    }
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return kAudioNoServer;

    // Set up before the first refresh is asked for, so a change between the two is not missed. The
    // event's type and index are ignored, since any event renews the whole snapshot.
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
            static_cast<PulseServer*>(self)->startRefresh();
        },
        this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                             | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr))
        pa_operation_unref(op);
    // Needed before startRefresh, which does nothing while this is false.
    m_connected = true;
    const quint64 before = m_refreshes;
    startRefresh();
    if (!waitFor([this, before] { return m_refreshes > before || !m_connected; }, kRefreshTimeoutMs)) {
        m_lastAttemptHung = true;
        return kAudioNoServer;
    }
    // A loss also finishes a refresh, the empty one, so the raised count alone does not prove
    // success.
    return m_connected ? kAudioOk : kAudioNoServer;
}

void PulseServer::disconnect()
{
    if (!m_context)
        return;
    // The callbacks go first: pa_context_disconnect ends the context's state as terminated, which
    // onContextState would otherwise take for a lost connection.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_connected = false;
}

// The snapshot, refreshed on every subscription event

void PulseServer::startRefresh()
{
    if (!m_connected)
        return;
    // One refresh runs at a time, since the queries share m_next. Ten events during a refresh set
    // the flag ten times and lead to one further refresh.
    if (m_refreshPending > 0) {
        m_refreshAgain = true;
        return;
    }
    m_next = PulseSnapshot{};
    // Counts the queries still to be answered. No answer can arrive before this function is done,
    // because answers come on libpulse's thread under the lock held here.
    m_refreshPending = 4;
    pa_operation* ops[4] = {
        pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* self = static_cast<PulseServer*>(data);
                // Null when the query failed; the step is counted all the same, and the name and
                // defaults stay empty.
                if (info) {
                    self->m_next.serverName = serverName(fromUtf8(info->server_name), fromUtf8(info->server_version));
                    self->m_next.defaultSink = fromUtf8(info->default_sink_name);
                    self->m_next.defaultSource = fromUtf8(info->default_source_name);
                }
                self->refreshStepDone();
            },
            this),
        pa_context_get_sink_info_list(
            m_context,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* self = static_cast<PulseServer*>(data);
                // eol is 0 with each entry, positive after the last and negative on an error. Both
                // endings count as the list's one step, so an error leaves the list short but does
                // not stall the refresh.
                if (eol != 0) {
                    self->refreshStepDone();
                    return;
                }
                PulseSink sink;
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
                auto* self = static_cast<PulseServer*>(data);
                if (eol != 0) {
                    self->refreshStepDone();
                    return;
                }
                PulseSource source;
                source.index = info->index;
                source.name = fromUtf8(info->name);
                source.description = fromUtf8(info->description);
                source.rate = info->sample_spec.rate;
                source.channels = info->sample_spec.channels;
                // Monitors stay in the snapshot but are marked, so that the device list and the
                // default input can leave them out.
                source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
                self->m_next.sources.insert(source.index, source);
            },
            this),
        pa_context_get_sink_input_info_list(
            m_context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                auto* self = static_cast<PulseServer*>(data);
                if (eol != 0) {
                    self->refreshStepDone();
                    return;
                }
                const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                // An input that names no process cannot be offered as a process object, so it is
                // passed over.
                if (!pid)
                    return;
                PulseSinkInput input;
                input.index = info->index;
                input.sink = info->sink;
                input.pid = QByteArray(pid).toLongLong();
                input.corked = info->corked != 0;
                input.applicationKey = ApplicationNames::applicationKey(
                    fromUtf8(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID)),
                    fromUtf8(pa_proplist_gets(info->proplist, "pipewire.access.portal.app_id")),
                    fromUtf8(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY)));
                // Text that is no number was read as 0, so this also drops inputs with an
                // unreadable pid.
                if (input.pid > 0)
                    self->m_next.inputs.insert(input.index, input);
            },
            this),
    };
    // A query that could not be sent will never call back, so its step is taken off here;
    // otherwise the refresh would stay pending and later events would only set m_refreshAgain.
    // Dropping the reference to one that was sent does not cancel it.
    for (pa_operation* op : ops) {
        if (op)
            pa_operation_unref(op);
        else
            --m_refreshPending;
    }
    // None of the four was sent, so no callback is left to finish the refresh.
    if (m_refreshPending == 0)
        finishRefresh();
}

void PulseServer::refreshStepDone()
{
    if (--m_refreshPending == 0)
        finishRefresh();
}

void PulseServer::finishRefresh()
{
    PulseSnapshot old = std::move(m_state);
    m_state = std::move(m_next);
    m_next = PulseSnapshot{};
    // Taken before assignIds, which forgets objects that have gone: asked afterwards, idFor would
    // give those new ids and the comparisons below would go wrong.
    const QList<AudioObjectId> oldDevices = deviceIds(old);
    const QList<AudioObjectId> oldProcesses = processIds(old);
    const AudioObjectId oldOutput = defaultOutputId(old);
    const AudioObjectId oldInput = defaultInputId(old);
    assignIds(m_state);
    ++m_refreshes;

    QList<AudioPropertyChange> changes;
    // Not QList's == on lists of numbers: for an empty list with storage and one without it hands a
    // null pointer to memcmp.
    if (!std::ranges::equal(deviceIds(m_state), oldDevices))
        changes.append({kAudioSystemObject, AudioProperty::Devices});
    if (!std::ranges::equal(processIds(m_state), oldProcesses))
        changes.append({kAudioSystemObject, AudioProperty::ProcessObjectList});
    if (defaultOutputId(m_state) != oldOutput)
        changes.append({kAudioSystemObject, AudioProperty::DefaultOutputDevice});
    if (defaultInputId(m_state) != oldInput)
        changes.append({kAudioSystemObject, AudioProperty::DefaultInputDevice});
    // Only sinks found in both snapshots are compared, say one going from 44100 to 48000; one that
    // came or went is covered by the change of the device list.
    for (const PulseSink& sink : std::as_const(m_state.sinks)) {
        const auto before = old.sinks.constFind(sink.index);
        if (before != old.sinks.constEnd() && before->rate != sink.rate)
            changes.append({idFor(Kind::Sink, sink.index), AudioProperty::NominalSampleRate});
        if (before != old.sinks.constEnd() && before->description != sink.description)
            changes.append({idFor(Kind::Sink, sink.index), AudioProperty::Name});
    }
    for (const PulseSource& source : std::as_const(m_state.sources)) {
        const auto before = old.sources.constFind(source.index);
        // Monitors are no devices to callers, so their rate changes are not announced.
        if (!source.isMonitor && before != old.sources.constEnd() && before->rate != source.rate)
            changes.append({idFor(Kind::Source, source.index), AudioProperty::NominalSampleRate});
    }
    for (const PulseSinkInput& input : std::as_const(m_state.inputs)) {
        const auto before = old.inputs.constFind(input.index);
        if (before != old.inputs.constEnd() && before->corked != input.corked)
            changes.append({idFor(Kind::Input, input.index), AudioProperty::ProcessIsRunningOutput});
    }
    // Called with m_state already replaced, so the observer can compare the old snapshot with the
    // current one.
    m_observer.refreshed(old, changes);
    pa_threaded_mainloop_signal(m_loop, 0);
    // Events came in while the queries were being answered, so this snapshot may already be out of
    // date.
    if (m_refreshAgain) {
        m_refreshAgain = false;
        startRefresh();
    }
}

// Ids

AudioObjectId PulseServer::idFor(Kind kind, quint32 index)
{
    // Both maps are filled together and must stay each other's inverse, as resolve reads the one
    // and this the other. All kinds draw on one counter, so an id alone identifies an object.
    const quint64 key = keyOf(kind, index);
    const auto found = m_idByKey.constFind(key);
    if (found != m_idByKey.constEnd())
        return *found;
    const AudioObjectId id = m_nextId++;
    m_idByKey.insert(key, id);
    m_keyById.insert(id, key);
    return id;
}

// Undoes keyOf: the upper half of the key gives the kind, the lower 32 bits the index. For an
// unknown id the outputs are left untouched.
bool PulseServer::resolve(AudioObjectId id, Kind* kind, quint32* index) const
{
    const auto found = m_keyById.constFind(id);
    if (found == m_keyById.constEnd())
        return false;
    *kind = Kind(char(*found >> 32));
    *index = quint32(*found);
    return true;
}

void PulseServer::assignIds(const PulseSnapshot& snapshot)
{
    // Ids of objects that are gone are dropped, so a returning index gets a new id.
    QSet<quint64> live;
    for (const PulseSink& sink : snapshot.sinks)
        live.insert(keyOf(Kind::Sink, sink.index));
    for (const PulseSource& source : snapshot.sources)
        live.insert(keyOf(Kind::Source, source.index));
    for (const PulseSinkInput& input : snapshot.inputs)
        live.insert(keyOf(Kind::Input, input.index));
    // erase returns the next entry, so the loop steps forward itself only when it keeps one. The
    // reverse entry goes first, while the iterator still gives the id.
    for (auto it = m_idByKey.begin(); it != m_idByKey.end();) {
        if (!live.contains(it.key())) {
            m_keyById.remove(*it);
            it = m_idByKey.erase(it);
        } else {
            ++it;
        }
    }
    // Objects that already have an id keep it. Monitors get one too, though deviceIds does not
    // list them.
    for (quint64 key : std::as_const(live))
        idFor(Kind(char(key >> 32)), quint32(key));
}

// What its objects answer

std::optional<AudioObjectRecord> PulseServer::recordOf(AudioObjectId id) const
{
    Kind kind{};
    quint32 index = 0;
    if (!resolve(id, &kind, &index))
        return std::nullopt;
    AudioObjectRecord record;
    if (kind == Kind::Input) {
        const PulseSinkInput input = m_state.inputs.value(index);
        record.kind = AudioObjectRecord::Kind::Process;
        record.pid = input.pid;
        record.bundleId = input.applicationKey;
        record.runningOutput = !input.corked;
        return record;
    }
    record.kind = AudioObjectRecord::Kind::Device;
    if (kind == Kind::Sink) {
        const PulseSink sink = m_state.sinks.value(index);
        record.uid = sink.name;
        record.name = sink.description;
        record.rate = sink.rate;
        // One entry with all the channels: a sink of six gives {6}. The input side stays empty,
        // and for a source it is the other way round.
        record.outputBuffers = {sink.channels};
    } else {
        const PulseSource source = m_state.sources.value(index);
        record.uid = source.name;
        record.name = source.description;
        record.rate = source.rate;
        record.inputBuffers = {source.channels};
    }
    return record;
}

// Lists sinks before sources. It is given the snapshot so that finishRefresh can ask the same of
// the old and the new one.
QList<AudioObjectId> PulseServer::deviceIds(const PulseSnapshot& snapshot)
{
    QList<AudioObjectId> ids;
    for (const PulseSink& sink : snapshot.sinks)
        ids.append(idFor(Kind::Sink, sink.index));
    for (const PulseSource& source : snapshot.sources) {
        if (!source.isMonitor)
            ids.append(idFor(Kind::Source, source.index));
    }
    return ids;
}

QList<AudioObjectId> PulseServer::processIds(const PulseSnapshot& snapshot)
{
    QList<AudioObjectId> ids;
    for (const PulseSinkInput& input : snapshot.inputs)
        ids.append(idFor(Kind::Input, input.index));
    return ids;
}

AudioObjectId PulseServer::defaultOutputId(const PulseSnapshot& snapshot)
{
    // 0 means no default: the server named no sink, or one that this snapshot does not hold.
    const PulseSink* sink = snapshot.sinkNamed(snapshot.defaultSink);
    return sink ? idFor(Kind::Sink, sink->index) : 0;
}

AudioObjectId PulseServer::defaultInputId(const PulseSnapshot& snapshot)
{
    for (const PulseSource& source : snapshot.sources) {
        // When the default source is a monitor there is no default input, because its id would
        // name something missing from the device list.
        if (source.name == snapshot.defaultSource)
            return source.isMonitor ? 0 : idFor(Kind::Source, source.index);
    }
    return 0;
}

} // namespace sonarglow
