#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace sonarglow {

namespace {

int g_pipe[2] = {-1, -1};
bool g_oneShotMode = false;
// When the first signal of this run arrived, in ms of the monotonic clock; 0 before it.
std::atomic<qint64> g_firstSignalMs{0};
static_assert(std::atomic<qint64>::is_always_lock_free, "read and written in a signal handler");

qint64 monotonicMs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1; // never 0
}

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const qint64 now = monotonicMs();
    qint64 first = 0;
    if (g_firstSignalMs.compare_exchange_strong(first, now)) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    } else if (now - first >= TerminationSignals::kStopGraceMs) {
        // The ordered stop has had its time and hangs: the default action ends the process once this
        // handler returns (the signal is blocked until then).
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
        ::raise(signalNumber);
    }
    // Else the stop asked for runs already: a second signal, e.g. from a process group's kill, is the
    // same request.
    errno = savedErrno;
}

bool installHandler(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &action, nullptr) == 0;
}

void restoreDefault(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0) {
        qWarning("sonarglow: signal handling is already installed");
        return;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("sonarglow: could not create the signal pipe: %s", strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_firstSignalMs.store(0);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    if (!installHandler(SIGINT) || !installHandler(SIGTERM))
        qWarning("sonarglow: could not install the SIGINT and SIGTERM handlers: %s", strerror(errno));
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The handlers go before the pipe is closed; otherwise a late signal would write to a closed
    // or reused descriptor.
    restoreDefault(SIGINT);
    restoreDefault(SIGTERM);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::markOneShotMode()
{
    g_oneShotMode = true;
}

int TerminationSignals::statusAfterSignal()
{
    return g_oneShotMode ? 1 : 0;
}

void TerminationSignals::onReadable()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop ends once the pipe is empty instead of hanging the
    // event loop. SIGINT and then SIGTERM emit 2 and then 15.
    while (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT received(byte);
}

} // namespace sonarglow
