#pragma once

#include "platform/analytics/AnalyticsRequests.h"
#include "platform/analytics/AnalyticsServerConfig.h"
#include "platform/analytics/AnalyticsTransport.h"

#include <QByteArrayList>
#include <QMap>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sonarglow {

// Our analytics client: records events, user details and manual sessions as requests for the
// analytics server, keeps them in two queues in memory (events until they are packed, requests until
// the server took them) and sends them from its own threads through a transport it is given: the
// send loop wakes every update interval and sends the queue in order, at most 101 requests a wake;
// the server-settings thread asks the server for its settings at start and every "scui" hours.
//
// Sessions begin and end only when told, every request is a POST, and stop() cuts every wait and
// every exchange short. The queues outlive stop() and the next start() sends what is left; they are
// lost with the object. Everything but update() and fetchServerSettings() is called on one thread (the
// main thread); the lock is never held while the transport runs, so that thread never waits on the
// network.
class AnalyticsKit {
public:
    // Milliseconds since the Unix epoch; called on the kit's threads as well.
    using Clock = std::function<qint64()>;

    static constexpr std::chrono::milliseconds kDefaultUpdateInterval{30000};
    static constexpr std::chrono::milliseconds kHour{3600000};
    // A send run stops once more than this many requests were delivered.
    static constexpr int kBatchSize = 100;

    // An empty clock is the system's; `zone` gives the local time of the requests' time fields.
    explicit AnalyticsKit(Clock clock = {}, const QTimeZone& zone = QTimeZone::systemTimeZone());
    ~AnalyticsKit(); // stops
    AnalyticsKit(const AnalyticsKit&) = delete;
    AnalyticsKit& operator=(const AnalyticsKit&) = delete;

    // Configuration; taken only while the kit is not started.
    void setDeviceId(const QString& deviceId);
    void setTransport(std::shared_ptr<AnalyticsTransport> transport);
    void setMetrics(const AnalyticsMetrics& metrics);
    void setUpdateInterval(std::chrono::milliseconds interval);
    void setSettingsHour(std::chrono::milliseconds hour); // the unit of "scui"; tests shorten it

    // Starts with the application key: the server settings are fetched at once and the queue is sent
    // every update interval. Without `startThreads` no thread runs and the caller drives update() and
    // fetchServerSettings() itself. False when already started or without a transport.
    bool start(const QString& appKey, bool startThreads = true);
    // Ends the exchanges in flight, wakes and joins both threads. What is queued stays queued.
    void stop();
    bool isStarted() const;

    // The server-settings thread alone: stopping it ends the settings requests (a request in flight
    // finishes on its own); starting it again sends a request at once.
    void startServerSettings();
    void stopServerSettings();

    // Queue a session start or end (after the session's queued events, packed); false when not
    // started, refused by the server's settings, or when no session is open (end) or one is (begin).
    bool beginSession();
    bool endSession();

    void recordEvent(const QString& key, int count);
    void recordEvent(const QString& key, const QMap<QString, QString>& segmentation, int count);
    // Packs the queued events first, so that they stay ahead of the details.
    void setCustomUserDetails(const QMap<QString, QString>& details);

    // One wake of the send loop: pack the queued events, then send the queue from its head until a
    // send fails or more than kBatchSize requests went out.
    void update();
    // One settings exchange: send the request and apply the reply's "c".
    void fetchServerSettings();

    AnalyticsServerConfig serverConfig() const;
    int queuedEventCount() const;
    QByteArrayList queuedRequests() const; // the form bodies, oldest first

private:
    struct Request {
        quint64 id = 0;
        QByteArray body;
    };

    LocalTime now() const;
    void queueLocked(const FormFields& fields, const LocalTime& at);
    void packEventsLocked();
    void sendLoop();
    void settingsLoop();

    const Clock m_clock;
    const QTimeZone m_zone;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // stop, and the settings thread's switch

    QByteArray m_appKey;
    QByteArray m_deviceId;
    QByteArray m_metrics;
    std::shared_ptr<AnalyticsTransport> m_transport;
    std::chrono::milliseconds m_updateInterval = kDefaultUpdateInterval;
    std::chrono::milliseconds m_settingsHour = kHour;
    AnalyticsServerConfig m_config;

    QByteArrayList m_events; // event objects not yet packed, oldest first
    std::deque<Request> m_requests;
    quint64 m_nextRequestId = 1;

    bool m_started = false;
    bool m_threads = false;
    bool m_stopping = false;
    bool m_sending = false;
    bool m_sessionOpen = false;
    qint64 m_sessionStart = 0;

    bool m_settingsOn = false;
    quint64 m_settingsGeneration = 0; // raised at every switch of the settings thread
    bool m_settingsThreadRunning = false;

    std::thread m_sendThread;
    std::thread m_settingsThread;
};

} // namespace sonarglow
