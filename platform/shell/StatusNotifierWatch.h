#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace sonarglow {

// Whether the session bus has a status-notifier tray: a watcher with a host registered. Known at once
// when made, then followed through the watcher's host signals and its owner's changes. Main thread only.
class StatusNotifierWatch : public QObject {
    Q_OBJECT
public:
    // How long the first question may take before the answer counts as no.
    static constexpr int firstAnswerTimeoutMs = 1000;

    explicit StatusNotifierWatch(const QDBusConnection& bus, QObject* parent = nullptr);

    bool isHostRegistered() const { return m_hostRegistered; }

signals:
    void hostRegisteredChanged();

private slots:
    void refresh();

private:
    void take(bool hostRegistered);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_owner;
    bool m_hostRegistered = false;
    // Answers arrive in order of asking; only the latest question's answer counts.
    quint64 m_asked = 0;
};

} // namespace sonarglow
