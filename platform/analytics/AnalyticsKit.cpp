/*
 * Collects sessions, events and user details, turns them into form requests and posts them through
 * a transport, while server settings decide what is admitted. Events gather in m_events, are
 * packed into one request when enough have come or something must follow them, and leave from the
 * front of m_requests. A send loop and a settings loop share this state under m_mutex, which is
 * released around each exchange so that recording can go on meanwhile. The setters work only while
 * the kit is not started, and start() needs a transport.
 */
#include "platform/analytics/AnalyticsKit.h"

#include <QDateTime>
#include <QJsonObject>

#include <pthread.h>

#include <algorithm>
#include <optional>

namespace sonarglow {

namespace {

qint64 systemClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Named by the thread that starts it, so the name is there before the thread runs.
std::thread namedThread(const char* name, void (AnalyticsKit::*loop)(), AnalyticsKit* kit)
{
    // Both loops begin by taking m_mutex, which the callers hold here, so the new thread waits
    // until they have stored it and finished their changes.
    std::thread thread(loop, kit);
    pthread_setname_np(thread.native_handle(), name);
    return thread;
}

// The "c" object of a settings reply, or nothing when the exchange failed, the body is not an object
// or it lacks a "c" object.
std::optional<QJsonObject> serverSettingsIn(const HttpResponse& response)
{
    if (!response.success || !response.data.isObject())
        return std::nullopt;
    const QJsonValue c = response.data.toObject().value(QLatin1String("c"));
    if (!c.isObject())
        return std::nullopt;
    return c.toObject();
}

} // namespace

AnalyticsKit::AnalyticsKit(Clock clock, const QTimeZone& zone)
    : m_clock(clock ? std::move(clock) : Clock(systemClock))
    , m_zone(zone)
{
}

AnalyticsKit::~AnalyticsKit()
{
    // The threads use this object, so they must be joined before its members go.
    stop();
}

void AnalyticsKit::setDeviceId(const QString& deviceId)
{
    const std::lock_guard lock(m_mutex);
    if (!m_started)
        m_deviceId = deviceId.toUtf8();
}

void AnalyticsKit::setTransport(std::shared_ptr<AnalyticsTransport> transport)
{
    // The exchanges use m_transport without the lock, so it must not be replaced while the kit is
    // started.
    const std::lock_guard lock(m_mutex);
    if (!m_started)
        m_transport = std::move(transport);
}

void AnalyticsKit::setMetrics(const AnalyticsMetrics& metrics)
{
    const std::lock_guard lock(m_mutex);
    if (!m_started)
        m_metrics = metricsJson(metrics);
}

void AnalyticsKit::setUpdateInterval(std::chrono::milliseconds interval)
{
    const std::lock_guard lock(m_mutex);
    if (!m_started)
        m_updateInterval = interval;
}

void AnalyticsKit::setSettingsHour(std::chrono::milliseconds hour)
{
    const std::lock_guard lock(m_mutex);
    if (!m_started)
        m_settingsHour = hour;
}

bool AnalyticsKit::start(const QString& appKey, bool startThreads)
{
    const std::lock_guard lock(m_mutex);
    if (m_started || !m_transport)
        return false;
    m_appKey = appKey.toUtf8();
    m_started = true;
    m_threads = startThreads;
    m_settingsOn = true;
    ++m_settingsGeneration;
    m_transport->resume();
    if (startThreads) {
        // Set here and not by the loop, so startServerSettings() can't start a second thread
        // before the first has run.
        m_settingsThreadRunning = true;
        m_sendThread = namedThread("usage.send", &AnalyticsKit::sendLoop, this);
        m_settingsThread = namedThread("usage.settings", &AnalyticsKit::settingsLoop, this);
    }
    return true;
}

void AnalyticsKit::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_started)
            return;
        // Set under the lock, so a loop can't miss the wake between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Comes before the joins, because a loop inside send() sees m_stopping only once that call
    // returns.
    m_transport->halt();
    if (m_sendThread.joinable())
        m_sendThread.join();
    if (m_settingsThread.joinable())
        m_settingsThread.join();

    const std::lock_guard lock(m_mutex);
    // Cleared only after the joins, so no setter or start() changes what the loops still use.
    // Queued requests and unpacked events stay for a later start().
    m_started = false;
    m_stopping = false;
    m_settingsOn = false;
    m_settingsThreadRunning = false;
}

bool AnalyticsKit::isStarted() const
{
    const std::lock_guard lock(m_mutex);
    return m_started;
}

void AnalyticsKit::startServerSettings()
{
    std::thread finished;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_started || m_settingsOn)
            return;
        m_settingsOn = true;
        ++m_settingsGeneration;
        if (!m_threads)
            return;
        if (m_settingsThreadRunning) {
            // Still finishing the exchange it had in flight when it was stopped; it sees the new
            // generation and asks again at once.
            m_wake.notify_all();
            return;
        }
        // Moved out first, because assigning to a std::thread that is still joinable ends the
        // program.
        finished = std::move(m_settingsThread); // it has left its loop
        m_settingsThreadRunning = true;
        m_settingsThread = namedThread("usage.settings", &AnalyticsKit::settingsLoop, this);
    }
    if (finished.joinable())
        finished.join();
}

// Doesn't wait for the settings thread: an exchange in flight runs to its end and its reply is
// still applied.
void AnalyticsKit::stopServerSettings()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_settingsOn)
            return;
        m_settingsOn = false;
        ++m_settingsGeneration;
    }
    m_wake.notify_all();
}

// True means that the session was opened; with tracking off, queueLocked() still drops its
// request.
bool AnalyticsKit::beginSession()
{
    const std::lock_guard lock(m_mutex);
    if (!m_started || m_sessionOpen || !m_config.sessions)
        return false;
    const LocalTime at = now();
    m_sessionOpen = true;
    m_sessionStart = at.timestamp;
    queueLocked(sessionStartFields(m_metrics), at);
    return true;
}

bool AnalyticsKit::endSession()
{
    const std::lock_guard lock(m_mutex);
    if (!m_started || !m_sessionOpen)
        return false;
    // Closed even when the server has since switched sessions off, so that a later beginSession()
    // isn't refused.
    m_sessionOpen = false;
    if (!m_config.sessions)
        return false;
    packEventsLocked(); // the session's events go ahead of its end
    const LocalTime at = now();
    // Whole seconds, rounded down: 3500 ms gives 3. A clock set back during the session gives 0
    // instead of a negative length.
    queueLocked(sessionEndFields(std::max<qint64>(0, (at.timestamp - m_sessionStart) / 1000)), at);
    return true;
}

void AnalyticsKit::recordEvent(const QString& key, int count)
{
    recordEvent(key, {}, count);
}

void AnalyticsKit::recordEvent(const QString& key, const QMap<QString, QString>& segmentation, int count)
{
    const std::lock_guard lock(m_mutex);
    if (!m_started || !m_config.customEvents || !m_config.events.admits(key))
        return;
    QMap<QString, QString> admitted;
    for (auto it = segmentation.begin(); it != segmentation.end(); ++it) {
        if (m_config.admitsSegmentation(key, it.key()))
            admitted.insert(it.key(), it.value());
    }
    // An event whose segmentation was refused entirely is still recorded, without it.
    m_events.append(eventJson(key, admitted, count, now()));
    if (m_events.size() >= m_config.eventQueueThreshold)
        packEventsLocked();
}

void AnalyticsKit::setCustomUserDetails(const QMap<QString, QString>& details)
{
    const std::lock_guard lock(m_mutex);
    if (!m_started)
        return;
    QMap<QString, QString> admitted;
    for (auto it = details.begin(); it != details.end(); ++it) {
        if (m_config.userProperties.admits(it.key()))
            admitted.insert(it.key(), it.value());
    }
    if (admitted.isEmpty())
        return;
    // Events recorded before the details go ahead of them in the queue.
    packEventsLocked();
    queueLocked(userDetailsFields(admitted), now());
}

void AnalyticsKit::update()
{
    std::unique_lock lock(m_mutex);
    if (!m_started || m_sending)
        return;
    // Runs even when networking is off; the requests then wait in the queue, within its limit.
    packEventsLocked();
    if (!m_config.tracking || !m_config.networking)
        return;
    // Keeps a second caller from sending the same head while the lock is free.
    m_sending = true;
    int delivered = 0;
    while (!m_stopping && !m_requests.empty()) {
        const Request head = m_requests.front();
        lock.unlock();
        const HttpResponse response = m_transport->send(true, QByteArrayLiteral("/i"), head.body);
        lock.lock();
        if (!response.success)
            break; // the head stays and goes first at the next wake
        // By identity: while the lock was free, the queue limit may have dropped it.
        const auto sent = std::find_if(m_requests.begin(), m_requests.end(),
                                       [&head](const Request& request) { return request.id == head.id; });
        if (sent != m_requests.end())
            m_requests.erase(sent);
        if (++delivered > kBatchSize)
            break;
    }
    m_sending = false;
}

void AnalyticsKit::fetchServerSettings()
{
    std::unique_lock lock(m_mutex);
    if (!m_started)
        return;
    const QByteArray body = formText(serverSettingsFields(m_appKey, m_deviceId));
    lock.unlock();
    const HttpResponse response = m_transport->send(true, QByteArrayLiteral("/o/sdk"), body);
    const std::optional<QJsonObject> c = serverSettingsIn(response);
    lock.lock();
    // A reply that arrives during stop() is discarded.
    if (m_stopping)
        return;
    if (!c) {
        qWarning("sonarglow: analytics: no settings from the server (request failed or reply without them)");
        return;
    }
    m_config.apply(*c);
}

AnalyticsServerConfig AnalyticsKit::serverConfig() const
{
    const std::lock_guard lock(m_mutex);
    return m_config;
}

int AnalyticsKit::queuedEventCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_events.size());
}

QByteArrayList AnalyticsKit::queuedRequests() const
{
    const std::lock_guard lock(m_mutex);
    QByteArrayList bodies;
    for (const Request& request : m_requests)
        bodies.append(request.body);
    return bodies;
}

// Called with m_mutex held, so the clock must not call back into the kit.
LocalTime AnalyticsKit::now() const
{
    return localTime(m_clock(), m_zone);
}

void AnalyticsKit::queueLocked(const FormFields& fields, const LocalTime& at)
{
    if (!m_config.tracking)
        return;
    // Drops the oldest first, in a loop because new settings can lower the limit: with 5 queued
    // and a limit of 3, three go and the new one makes 3.
    while (!m_requests.empty() && int(m_requests.size()) >= m_config.requestQueueLimit)
        m_requests.pop_front();
    m_requests.push_back({m_nextRequestId++, formText(withBaseFields(fields, m_appKey, m_deviceId, at))});
}

// The events are cleared even when tracking is off, and queueLocked() then discards them.
void AnalyticsKit::packEventsLocked()
{
    if (m_events.isEmpty())
        return;
    const FormFields fields = eventsFields(m_events);
    m_events.clear();
    queueLocked(fields, now());
}

void AnalyticsKit::sendLoop()
{
    std::unique_lock lock(m_mutex);
    // A wake meant for the settings loop doesn't cut this wait short, as only m_stopping ends it.
    // The first update comes one interval after the start.
    while (!m_wake.wait_for(lock, m_updateInterval, [this] { return m_stopping; })) {
        lock.unlock();
        update();
        lock.lock();
    }
}

void AnalyticsKit::settingsLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping && m_settingsOn) {
        // Read before the exchange, so a stop and restart during it, say from 1 to 3, ends the
        // wait below at once.
        const quint64 generation = m_settingsGeneration;
        lock.unlock();
        fetchServerSettings();
        lock.lock();
        // Worked out after the fetch, so an interval that the reply has just changed already holds
        // for this wait.
        const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_settingsHour * m_config.settingsIntervalHours);
        m_wake.wait_for(lock, interval,
                        [this, generation] { return m_stopping || m_settingsGeneration != generation; });
    }
    // Cleared under the same lock that saw the loop end, so startServerSettings() either finds a
    // thread that will look again or starts a new one.
    m_settingsThreadRunning = false;
}

} // namespace sonarglow
