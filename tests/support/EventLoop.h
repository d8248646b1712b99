#pragma once

#include <QCoreApplication>
#include <QTimer>

namespace sonarglow::test {

// Runs the event loop until the code under test ends it, and returns its exit code; 99 when it does not
// end within the time.
inline int runEventLoop(int timeoutMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(timeoutMs);
    return QCoreApplication::exec();
}

} // namespace sonarglow::test
