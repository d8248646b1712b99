/*
 * Asks a D-Bus daemon for its active power profile with a blocking property read. The names in the
 * table are tried in order and the first text answer wins; an error reply, a time-out or another
 * type moves on to the next name.
 */
#include "platform/services/PowerProfiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace sonarglow {

namespace {

struct DaemonName {
    const char* service;
    const char* path;
};

// The daemon's name since version 0.20 first, then the one it had before (still offered by many).
constexpr DaemonName kDaemonNames[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};

} // namespace

QString PowerProfiles::activeProfile(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected())
        return {};
    for (const DaemonName& name : kDaemonNames) {
        const QString service = QLatin1String(name.service);
        QDBusMessage get = QDBusMessage::createMethodCall(service, QLatin1String(name.path),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        // For both daemons the interface that holds the property is spelled like the service, so
        // one string serves as destination and as first argument.
        get << service << QStringLiteral("ActiveProfile");
        const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        // Get wraps the property in a D-Bus variant, which has to be opened before its type can be
        // checked.
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return {};
}

} // namespace sonarglow
