/*
 * Builds the form fields of each request and the JSON text that goes inside them, keeping no state
 * between calls. Metrics and events are first turned into compact JSON bytes, a builder then
 * places them as the values of its request's fields, and withBaseFields adds the key, device and
 * time fields last. Values stay raw here; percent-encoding happens when the fields are written out
 * as form text.
 */
#include "platform/analytics/AnalyticsRequests.h"

#include <QJsonDocument>

namespace sonarglow {

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray metricsJson(const AnalyticsMetrics& metrics)
{
    QJsonObject object;
    const auto add = [&object](const char* name, const QString& value) {
        if (!value.isEmpty())
            object.insert(QLatin1String(name), value);
    };
    add("_os", metrics.os);
    add("_os_version", metrics.osVersion);
    add("_device", metrics.device);
    add("_resolution", metrics.resolution);
    add("_carrier", metrics.carrier);
    add("_app_version", metrics.appVersion);
    // An object without members would print as "{}". Returning no bytes instead lets
    // sessionStartFields leave the field out.
    return object.isEmpty() ? QByteArray() : compactJson(object);
}

QByteArray eventJson(const QString& key, const QMap<QString, QString>& segmentation, int count,
                     const LocalTime& at)
{
    // The event carries its own day, hour and timestamp but no zone offset; only the request's
    // base fields have "tz".
    QJsonObject event{{QStringLiteral("count"), count},
                      {QStringLiteral("dow"), at.dow},
                      {QStringLiteral("hour"), at.hour},
                      {QStringLiteral("key"), key},
                      {QStringLiteral("timestamp"), at.timestamp}};
    if (!segmentation.isEmpty()) {
        QJsonObject pairs;
        for (auto it = segmentation.begin(); it != segmentation.end(); ++it)
            pairs.insert(it.key(), it.value());
        event.insert(QStringLiteral("segmentation"), pairs);
    }
    return compactJson(event);
}

FormFields sessionStartFields(const QByteArray& metrics)
{
    FormFields fields{{"begin_session", "1"}, {"sdk_name", kAnalyticsSdkName}, {"sdk_version", kAnalyticsSdkVersion}};
    if (!metrics.isEmpty())
        fields.insert("metrics", metrics);
    return fields;
}

FormFields sessionEndFields(qint64 durationSeconds)
{
    return {{"end_session", "1"}, {"session_duration", QByteArray::number(durationSeconds)}};
}

// Each entry must already be a complete JSON object, as nothing checks it here: {"a":1} and
// {"b":2} give [{"a":1},{"b":2}], and an empty list gives [].
FormFields eventsFields(const QByteArrayList& events)
{
    // The same text Qt's compact writer gives for an array of these objects, without parsing them again.
    return {{"events", '[' + events.join(',') + ']'}};
}

FormFields userDetailsFields(const QMap<QString, QString>& custom)
{
    QJsonObject properties;
    for (auto it = custom.begin(); it != custom.end(); ++it)
        properties.insert(it.key(), it.value());
    // The pairs sit one level down: plan=pro gives {"custom":{"plan":"pro"}}, and an empty map
    // still gives {"custom":{}}.
    return {{"user_details", compactJson({{QStringLiteral("custom"), properties}})}};
}

FormFields withBaseFields(FormFields fields, const QByteArray& appKey, const QByteArray& deviceId,
                          const LocalTime& now)
{
    fields.insert("app_key", appKey);
    fields.insert("device_id", deviceId);
    fields.insert("timestamp", QByteArray::number(now.timestamp));
    fields.insert("dow", QByteArray::number(now.dow));
    fields.insert("hour", QByteArray::number(now.hour));
    fields.insert("tz", QByteArray::number(now.tz));
    return fields;
}

FormFields serverSettingsFields(const QByteArray& appKey, const QByteArray& deviceId)
{
    return {{"app_key", appKey}, {"device_id", deviceId}, {"method", "sc"}};
}

} // namespace sonarglow
