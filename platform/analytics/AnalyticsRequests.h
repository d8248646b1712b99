#pragma once

#include "platform/analytics/FormText.h"
#include "platform/analytics/LocalTime.h"

#include <QByteArrayList>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace sonarglow {

// The fields of each request the analytics server accepts. JSON inside a field is Qt's compact
// form: no spaces, object members in ascending order of their names, non-ASCII as raw UTF-8, whole
// numbers as digits.

// What a session start reports about the device and the application.
struct AnalyticsMetrics {
    QString os;
    QString osVersion;
    QString device;
    QString resolution;
    QString carrier;
    QString appVersion;
};

// The client name and version every session start carries.
inline constexpr char kAnalyticsSdkName[] = "cpp-native-unknown";
inline constexpr char kAnalyticsSdkVersion[] = "26.1.1";

QByteArray compactJson(const QJsonObject& object);

// The metrics object with only its non-empty members; empty when every value is.
QByteArray metricsJson(const AnalyticsMetrics& metrics);

// One event object: count, local day of the week and hour, key, the segmentation when there is one,
// and the timestamp, of the instant `at`.
QByteArray eventJson(const QString& key, const QMap<QString, QString>& segmentation, int count,
                     const LocalTime& at);

// The requests queued for "/i", without the base fields (see withBaseFields).
FormFields sessionStartFields(const QByteArray& metrics);
FormFields sessionEndFields(qint64 durationSeconds);
FormFields eventsFields(const QByteArrayList& events); // event objects, oldest first
FormFields userDetailsFields(const QMap<QString, QString>& custom);

// The fields every request queued for "/i" carries, computed when it is queued. They replace the
// request's own fields of the same name.
FormFields withBaseFields(FormFields fields, const QByteArray& appKey, const QByteArray& deviceId,
                          const LocalTime& now);

// The server-settings request for "/o/sdk": exactly the key, the device and the method.
FormFields serverSettingsFields(const QByteArray& appKey, const QByteArray& deviceId);

} // namespace sonarglow
