// Stands in for the program in the signal test: SIGINT and SIGTERM quit its event loop through
// TerminationSignals, then a stop of the given milliseconds runs with the handlers still in place, as the
// program's teardown does. It prints "ready" once the handlers are in, "stopping" when its loop has
// quit, "requests N" with the number of quits that reached the loop when its stop is done, and ends with
// the loop's status.
#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const unsigned long stopMs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
    sonarglow::TerminationSignals termination;
    int requests = 0;
    QObject::connect(&termination, &sonarglow::TerminationSignals::received, &app, [&requests] {
        ++requests;
        QCoreApplication::exit(0);
    });
    std::puts("ready");
    std::fflush(stdout);
    const int status = QCoreApplication::exec();
    std::puts("stopping");
    std::fflush(stdout);
    QThread::msleep(stopMs);
    // Signals that came during the stop reach the loop only if one runs again.
    QCoreApplication::processEvents();
    std::printf("requests %d\n", requests);
    return status;
}
