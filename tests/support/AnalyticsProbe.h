#pragma once

// Reading what the analytics kit sent or queued, for the tests of the kit, the service and the
// controller.
#include "platform/analytics/FormText.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <thread>

namespace sonarglow::test {

// A form body back to its fields, values decoded.
inline FormFields parseForm(const QByteArray& body)
{
    FormFields fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray& pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        fields.insert(pair.left(equals), QByteArray::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return fields;
}

// The names of a form's fields, in their order.
inline QByteArrayList fieldNames(const QByteArray& body)
{
    return parseForm(body).keys();
}

// The "events" array of an events request.
inline QJsonArray eventsOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(parseForm(body).value("events")).array();
}

// A short description of one request to "/i" for comparing sequences: "begin", "end",
// "details look=ring", or "events launch,look_changed".
inline QString requestSummary(const QByteArray& body)
{
    const FormFields fields = parseForm(body);
    if (fields.contains("begin_session"))
        return QStringLiteral("begin");
    if (fields.contains("end_session"))
        return QStringLiteral("end");
    if (fields.contains("user_details")) {
        const QJsonObject custom =
            QJsonDocument::fromJson(fields.value("user_details")).object().value(QLatin1String("custom")).toObject();
        QStringList pairs;
        for (auto it = custom.begin(); it != custom.end(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value().toString();
        return QStringLiteral("details ") + pairs.join(QLatin1Char(','));
    }
    if (fields.contains("events")) {
        QStringList keys;
        for (const QJsonValue& event : eventsOf(body))
            keys << event.toObject().value(QLatin1String("key")).toString();
        return QStringLiteral("events ") + keys.join(QLatin1Char(','));
    }
    return QStringLiteral("unknown");
}

// The names of this process's threads.
inline QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// How many of the analytics kit's threads run in this process.
inline int kitThreadCount()
{
    const QStringList names = threadNames();
    return int(names.count(QStringLiteral("usage.send")) + names.count(QStringLiteral("usage.settings")));
}

// Whether the kit's threads are gone. The kernel drops a joined thread's entry a moment after the join
// returns, so this looks again for a while.
inline bool kitThreadsGone()
{
    for (int attempt = 0; attempt < 2000 && kitThreadCount() > 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return kitThreadCount() == 0;
}

} // namespace sonarglow::test
