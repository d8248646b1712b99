/*
 * Carries a wake-up from notify() to a signal on the object's thread: the call adds one to an
 * eventfd, the notifier finds the descriptor readable, and onReadable() takes the count before it
 * emits woken().
 */
#include "platform/audio/WakeSignal.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace sonarglow {

WakeSignal::WakeSignal(QObject* parent)
    : QObject(parent)
    , m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_fd < 0) {
        qWarning("sonarglow: no wake-up counter; sound after long silence shows at the next slow tick");
        return;
    }
    // A child: it moves to another thread with this object and is watched there.
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WakeSignal::onReadable);
}

WakeSignal::~WakeSignal()
{
    // The notifier must go before the descriptor it watches is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WakeSignal::notify()
{
    if (m_fd < 0)
        return false;
    const std::uint64_t one = 1;
    return ::write(m_fd, &one, sizeof one) == ssize_t(sizeof one);
}

void WakeSignal::notifyThunk(void* context)
{
    static_cast<WakeSignal*>(context)->notify();
}

void WakeSignal::onReadable()
{
    // One read returns the whole sum and sets the counter to zero: three writes before it give
    // count 3 and one woken(). Left unread, the descriptor would stay readable and the notifier
    // would keep firing.
    std::uint64_t count = 0;
    if (::read(m_fd, &count, sizeof count) == ssize_t(sizeof count) && count > 0)
        emit woken();
}

} // namespace sonarglow
