#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace sonarglow::test {

// A dbus-daemon of the test's own, listening on a socket in `folder`, with a policy that lets any
// client own any name. Stopped by its destructor.
class PrivateBus {
public:
    explicit PrivateBus(const QString& folder);
    ~PrivateBus();

    // Empty when the daemon is up, else why not.
    QString problem() const { return m_problem; }
    // The address to connect to, "unix:path=…".
    QString address() const { return m_address; }

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QString m_problem;
};

// A helper program of the tests run against a private bus: started with its arguments, ready once it
// printed the line "ready". Stopped by its destructor.
class BusHelper {
public:
    BusHelper(const QString& program, const QStringList& arguments);
    ~BusHelper();

    QString problem() const { return m_problem; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_problem;
};

} // namespace sonarglow::test
