#include "platform/shell/PreciseFrameClock.h"

#include <algorithm>

namespace sonarglow {

PreciseFrameClock::PreciseFrameClock(QObject* parent)
    : FrameClock(parent)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &PreciseFrameClock::onTimeout);
}

void PreciseFrameClock::start(int fps)
{
    periodNs = 1'000'000'000LL / std::max(1, fps);
    elapsed.start();
    nextDeadlineNs = periodNs;
    arm();
}

void PreciseFrameClock::stop()
{
    timer.stop();
}

bool PreciseFrameClock::isRunning() const
{
    return timer.isActive();
}

void PreciseFrameClock::onTimeout()
{
    const qint64 now = elapsed.nsecsElapsed();
    nextDeadlineNs += periodNs;
    // After a stall, start counting again from now rather than firing a burst of late ticks.
    if (nextDeadlineNs < now)
        nextDeadlineNs = now + periodNs;
    arm();
    emit tick();
}

void PreciseFrameClock::arm()
{
    const qint64 waitNs = std::max<qint64>(0, nextDeadlineNs - elapsed.nsecsElapsed());
    timer.start(int((waitNs + 500'000) / 1'000'000));
}

} // namespace sonarglow
