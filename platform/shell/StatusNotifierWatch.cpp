/*
 * Tracks whether the watcher reports a registered tray host by reading one D-Bus property and
 * keeping the last answer. The constructor blocks once for that answer; later, a change of the
 * watcher's owner or either host signal leads to refresh(), which asks again without blocking and
 * hands the reply to take(). The signals serve only as prompts: the state always comes from the
 * property.
 */
#include "platform/shell/StatusNotifierWatch.h"

#include "platform/shell/StatusNotifierItem.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace sonarglow {

namespace {

QDBusMessage hostQuestion()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(StatusNotifierItem::watcherService),
                                                      QString::fromLatin1(StatusNotifierItem::watcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(StatusNotifierItem::watcherService)
        << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

// An error reply, such as a timeout or a missing watcher, counts as no host.
bool answerOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

StatusNotifierWatch::StatusNotifierWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_owner(new QDBusServiceWatcher(QString::fromLatin1(StatusNotifierItem::watcherService), bus,
                                      QDBusServiceWatcher::WatchForOwnerChange, this))
{
    if (!m_bus.isConnected())
        return;
    // Subscribed before the first question, so a change during the blocking call still brings a
    // refresh().
    connect(m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusNotifierWatch::refresh);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        m_bus.connect(QString::fromLatin1(StatusNotifierItem::watcherService),
                      QString::fromLatin1(StatusNotifierItem::watcherPath),
                      QString::fromLatin1(StatusNotifierItem::watcherService), QString::fromLatin1(signal), this,
                      SLOT(refresh()));
    }
    // The first answer decides where the item starts, so it is waited for, briefly.
    m_hostRegistered = answerOf(m_bus.call(hostQuestion(), QDBus::Block, firstAnswerTimeoutMs));
}

void StatusNotifierWatch::refresh()
{
    const quint64 asked = ++m_asked;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(hostQuestion()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        // Two prompts in a row take numbers 1 and 2; when reply 1 arrives, m_asked is already 2
        // and the reply is dropped.
        if (asked == m_asked)
            take(answerOf(done->reply()));
    });
}

void StatusNotifierWatch::take(bool hostRegistered)
{
    // Repeated answers stop here, so listeners hear only real changes.
    if (hostRegistered == m_hostRegistered)
        return;
    m_hostRegistered = hostRegistered;
    emit hostRegisteredChanged();
}

} // namespace sonarglow
