#pragma once

#include "platform/analytics/AnalyticsKit.h"
#include "platform/analytics/HttpTransport.h"
#include "services/Analytics.h"

#include <QMutex>
#include <QSettings>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace sonarglow {

// The usage-data service over our analytics kit. It owns the switch and its stored value (the
// top-level key "analyticsEnabled" of the product's settings store, on unless switched off),
// configures and starts its kit the first time usage data is on, and forwards events and user
// properties to it while the switch is on.
//
// Off ends the session and the server-settings requests at once, and nothing new is queued; what was
// queued while on, the session end included, still goes out at the next wake. On again restarts the
// settings requests and begins a new session. Destroying the service stops its kit at once, also
// with a request in flight to a server that does not answer. Main thread only.
class UsageAnalytics : public Analytics {
    Q_OBJECT
public:
    // How the kit runs; tests shorten the intervals and replace the transport.
    struct Tuning {
        std::chrono::milliseconds updateInterval = AnalyticsKit::kDefaultUpdateInterval;
        std::chrono::milliseconds settingsHour = AnalyticsKit::kHour;
        std::chrono::milliseconds transferTimeout = HttpTransport::kDefaultTimeout;
        // Makes the transport to the server; the HTTP transport when empty.
        std::function<std::shared_ptr<AnalyticsTransport>(const QString& serverUrl,
                                                          std::chrono::milliseconds timeout)> transport;
    };

    // What Analytics::create builds the service from: the build's server and key (empty: no
    // service). Tests may replace it before create() runs.
    struct Setup {
        QString appKey;
        QString serverUrl;
        Tuning tuning;
    };
    static Setup& createSetup();

    // `appKey`: 40 lower-case hexadecimal digits; `serverUrl`: scheme and host (and port), no path.
    UsageAnalytics(const QString& appKey, const QString& serverUrl, QObject* parent);
    UsageAnalytics(const QString& appKey, const QString& serverUrl, const Tuning& tuning, QObject* parent);
    ~UsageAnalytics() override;

    using QObject::event;
    using QObject::property;

    bool enabled() const override;
    void setEnabled(bool on) override;
    void event(const QString& name, const QMap<QString, QVariant>& properties) override;
    void property(const QString& key, const QString& value) override;

private:
    // Configures and starts the kit; only the first time.
    void initialise();

    const QString m_appKey;
    const QString m_serverUrl;
    std::atomic<bool> m_enabled{false};
    bool m_started = false; // the kit was configured and started
    QMutex m_mutex;         // serialises setEnabled
    QSettings m_settings;
    const Tuning m_tuning;
    AnalyticsKit m_kit;
};

} // namespace sonarglow
