/*
 * Emits ticks from a single-shot timer that is armed again for each one. The deadline advances by
 * whole periods on a monotonic clock, so the rounding of one wait is made up in the next.
 */
#include "platform/shell/PreciseFrameClock.h"

#include <algorithm>

namespace sonarglow {

PreciseFrameClock::PreciseFrameClock(QObject* parent)
    : FrameClock(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PreciseFrameClock::onTimeout);
}

void PreciseFrameClock::start(int fps)
{
    // A rate of zero or less counts as one tick per second.
    m_periodNs = 1'000'000'000LL / std::max(1, fps);
    m_elapsed.start();
    m_nextDeadlineNs = m_periodNs;
    arm();
}

void PreciseFrameClock::stop()
{
    m_timer.stop();
}

bool PreciseFrameClock::isRunning() const
{
    return m_timer.isActive();
}

void PreciseFrameClock::onTimeout()
{
    const qint64 now = m_elapsed.nsecsElapsed();
    m_nextDeadlineNs += m_periodNs;
    // After a stall, start counting again from now rather than firing a burst of late ticks.
    if (m_nextDeadlineNs < now)
        m_nextDeadlineNs = now + m_periodNs;
    // Armed before the signal goes out, so a slot that calls stop() or start() has the last word.
    arm();
    emit tick();
}

void PreciseFrameClock::arm()
{
    const qint64 waitNs = std::max<qint64>(0, m_nextDeadlineNs - m_elapsed.nsecsElapsed());
    // Rounds to the nearest millisecond: at 60 fps the first wait of 16.67 ms becomes 17, and the
    // next, 33.33 - 17 = 16.33 ms, becomes 16.
    m_timer.start(int((waitNs + 500'000) / 1'000'000));
}

} // namespace sonarglow
