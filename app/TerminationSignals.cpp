/*
 * Passes SIGINT and SIGTERM from signal context to the event loop. The handler writes the signal
 * number as one byte into a pipe, and a notifier on the read end wakes onReadable, which emits
 * received for each byte. The pipe and the one-shot flag are process-wide, so one instance at a
 * time owns the handlers; its destructor gives them up and lets a later instance install them
 * again.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sonarglow {

namespace {

int g_pipe[2] = {-1, -1};
bool g_oneShotMode = false;

void onSignal(int signalNumber)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

bool installHandler(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // One signal asks for the ordered stop; a second one, if that stop hangs, ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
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
    // A refused instance keeps a null notifier, so its destructor leaves the first one's handlers
    // and pipe alone.
    if (g_pipe[0] >= 0) {
        qWarning("sonarglow: signal handling is already installed");
        return;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("sonarglow: could not create the signal pipe: %s", strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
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
