/*
 * Exports an object on the given bus under the StatusNotifierWatcher name and keeps what tray
 * items send it. Registrations arrive as D-Bus calls through the event loop, so a test that calls
 * from the same thread has to use callAndWait.
 */
#include "TrayWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>

namespace sonarglow::test {

namespace {
const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

TrayWatcher::TrayWatcher(const QDBusConnection& bus)
    : m_bus(bus)
{
    // The object comes before the name, so a client that sees the name appear already finds the
    // object.
    m_ok = m_bus.registerObject(kWatcherPath, this,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                    | QDBusConnection::ExportAllProperties)
        && m_bus.registerService(kWatcherName);
}

TrayWatcher::~TrayWatcher()
{
    m_bus.unregisterService(kWatcherName);
    m_bus.unregisterObject(kWatcherPath);
}

void TrayWatcher::setHost(bool host)
{
    m_host = host;
    if (host)
        emit StatusNotifierHostRegistered();
    else
        emit StatusNotifierHostUnregistered();
}

void TrayWatcher::RegisterStatusNotifierItem(const QString& service)
{
    // message() is valid just during a D-Bus call. An item that registers twice gives two
    // registrations but one entry in m_items.
    registrations.append({service, message().service()});
    if (!m_items.contains(service))
        m_items.append(service);
    emit StatusNotifierItemRegistered(service);
}

void TrayWatcher::RegisterStatusNotifierHost(const QString&)
{
}

QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& call)
{
    // The call's limit of 20 s lies below the 30 s wait, so a silent callee ends in an error
    // reply.
    QDBusPendingCallWatcher pending(bus.asyncCall(call, 20000));
    if (!pending.isFinished()) {
        QSignalSpy finished(&pending, &QDBusPendingCallWatcher::finished);
        finished.wait(30000);
    }
    return pending.reply();
}

} // namespace sonarglow::test
