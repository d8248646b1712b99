#pragma once

#include "services/Analytics.h"

#include <QStringList>

namespace sonarglow::test {

// An analytics service that records what it is told: each event as "name{key=value,...}" (keys in
// order, no braces without properties) and each user property as "property key=value".
class RecordingAnalytics : public Analytics {
public:
    using Analytics::Analytics;
    bool enabled() const override { return m_on; }
    void setEnabled(bool enable) override
    {
        m_on = enable;
        emit enabledChanged(enable);
    }
    void event(const QString& name, const QMap<QString, QVariant>& properties) override
    {
        QStringList parts;
        for (auto it = properties.begin(); it != properties.end(); ++it)
            parts << it.key() + "=" + it.value().toString();
        m_events << name + (parts.isEmpty() ? QString() : "{" + parts.join(',') + "}");
    }
    void property(const QString& key, const QString& value) override { m_events << "property " + key + "=" + value; }

    bool m_on = true;
    QStringList m_events;
};

} // namespace sonarglow::test
