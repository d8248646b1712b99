/*
 * Connects the user's analytics switch to the kit that queues and sends usage data. The
 * constructor reads the stored switch and, if it is on, configures the kit and begins a session;
 * otherwise the kit stays unconfigured until setEnabled first turns it on. m_enabled says whether
 * data may be recorded now, while m_started stays true once the kit has run, so switching off and
 * on does not configure it twice.
 */
#include "services/UsageAnalytics.h"

#include "services/AnalyticsServer.h"
#include "services/MachineId.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace sonarglow {

namespace {

const QString kEnabledKey = QStringLiteral("analyticsEnabled");

} // namespace

UsageAnalytics::Setup& UsageAnalytics::createSetup()
{
    // One instance for the whole process, returned by reference, so a change made through it is
    // what later callers see.
    static Setup setup{QString::fromLatin1(kAnalyticsAppKey), QString::fromLatin1(kAnalyticsServerUrl), {}};
    return setup;
}

UsageAnalytics::UsageAnalytics(const QString& appKey, const QString& serverUrl, QObject* parent)
    : UsageAnalytics(appKey, serverUrl, Tuning(), parent)
{
}

UsageAnalytics::UsageAnalytics(const QString& appKey, const QString& serverUrl, const Tuning& tuning,
                               QObject* parent)
    : Analytics(parent)
    , m_appKey(appKey)
    , m_serverUrl(serverUrl)
    , m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quarrytone"), QStringLiteral("sonarglow"))
    , m_tuning(tuning)
{
    // With no stored value the switch counts as on.
    m_enabled = m_settings.value(kEnabledKey, true).toBool();
    if (m_enabled) {
        initialise();
        m_kit.beginSession();
    }
}

UsageAnalytics::~UsageAnalytics()
{
    // The session end stays queued and is not sent: stopping ends the send loop without a run.
    if (m_enabled && m_started)
        m_kit.endSession();
    m_kit.stop();
}

void UsageAnalytics::initialise()
{
    if (m_started)
        return;
    // The id, transport, metrics and intervals are all in place before start, so the kit's first
    // activity already uses them.
    m_kit.setDeviceId(machineId());
    m_kit.setTransport(m_tuning.transport ? m_tuning.transport(m_serverUrl, m_tuning.transferTimeout)
                                          : std::make_shared<HttpTransport>(m_serverUrl, m_tuning.transferTimeout));
    m_kit.setMetrics({QSysInfo::productType(), QSysInfo::productVersion(), QSysInfo::prettyProductName(),
                      QString(), QString(), QCoreApplication::applicationVersion()});
    m_kit.setUpdateInterval(m_tuning.updateInterval);
    m_kit.setSettingsHour(m_tuning.settingsHour);
    m_kit.start(m_appKey);
    m_started = true;
}

bool UsageAnalytics::enabled() const
{
    return m_enabled;
}

void UsageAnalytics::setEnabled(bool on)
{
    const QMutexLocker locker(&m_mutex);
    // Setting the present value again has no effect: no second session, no write to the settings
    // and no signal.
    if (on == m_enabled)
        return;
    if (on) {
        // A kit that ran before needs only its settings requests back, since switching off had
        // stopped them. One that was off since launch gets its full setup here.
        if (m_started)
            m_kit.startServerSettings();
        else
            initialise();
        m_enabled = true;
        m_kit.beginSession();
    } else {
        m_enabled = false;
        if (m_started) {
            m_kit.endSession();
            m_kit.stopServerSettings();
        }
    }
    m_settings.setValue(kEnabledKey, on);
    // Writes the choice out now instead of at some later point, so the next run finds it even if
    // this one ends abruptly.
    m_settings.sync();
    // Receivers read enabled() and must not call setEnabled from here.
    emit enabledChanged(on);
}

void UsageAnalytics::event(const QString& name, const QMap<QString, QVariant>& properties)
{
    if (!m_enabled || !m_started)
        return;
    if (properties.isEmpty()) {
        m_kit.recordEvent(name, 1);
        return;
    }
    QMap<QString, QString> segmentation;
    // Values are sent as text, so true becomes "true" and 3 becomes "3"; a type that QVariant
    // cannot convert to a string gives an empty one.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        segmentation.insert(it.key(), it.value().toString());
    m_kit.recordEvent(name, segmentation, 1);
}

void UsageAnalytics::property(const QString& key, const QString& value)
{
    if (!m_enabled || !m_started)
        return;
    m_kit.setCustomUserDetails({{key, value}});
}

} // namespace sonarglow
