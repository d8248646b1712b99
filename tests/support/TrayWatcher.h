#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

namespace sonarglow::test {

// A status-notifier watcher of the test's own, with a host registered: it records the items that
// register and can say that its host went away or came back.
class TrayWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit TrayWatcher(const QDBusConnection& bus);
    ~TrayWatcher() override;

    // Whether it holds the watcher's name and object.
    bool ok() const { return m_ok; }
    bool isHostRegistered() const { return m_host; }
    QStringList items() const { return m_items; }
    int protocolVersion() const { return 0; }
    void setHost(bool host);

    // Each registration: the service named, and the connection it came from.
    QList<QPair<QString, QString>> registrations;

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QDBusConnection m_bus;
    bool m_ok = false;
    bool m_host = true;
    QStringList m_items;
};

// The reply to a call, waited for in the event loop (the callee may answer on this very thread).
QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& call);

} // namespace sonarglow::test
