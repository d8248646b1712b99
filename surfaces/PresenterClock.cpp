/*
 * Turns a presenter's rate, cap, held and running state into calls on one shell clock made when
 * first needed. Running is kept apart from held, so a presenter may start while off the screen and
 * tick later.
 */
#include "surfaces/PresenterClock.h"

#include "platform/shell/FrameClock.h"
#include "platform/shell/Shell.h"
#include "surfaces/BarPresenter.h"

#include <algorithm>

namespace sonarglow {

PresenterClock::PresenterClock(Shell& shell, BarPresenter& presenter)
    : m_shell(shell)
    , m_presenter(presenter)
{
}

PresenterClock::~PresenterClock() = default;

bool PresenterClock::setPreferredFps(int requested)
{
    const int clamped = std::clamp(requested, minFps, maxFps);
    if (clamped == m_fps)
        return false;
    // With a cap of 30, going from 60 to 90 leaves rate() at 30, so no restart is asked for.
    const int before = rate();
    m_fps = clamped;
    return m_running && rate() != before;
}

bool PresenterClock::setRateCap(int cap)
{
    const int before = rate();
    m_cap = std::max(cap, 0);
    return m_running && rate() != before;
}

bool PresenterClock::start()
{
    if (!m_clock) {
        m_clock = m_shell.createFrameClock();
        if (!m_clock)
            return false;
        QObject::connect(m_clock.get(), &FrameClock::tick, &m_presenter, &BarPresenter::frameDue);
    }
    if (!m_held)
        m_clock->start(rate());
    // Set while held too, since setHeld() starts the clock on release only when this is true.
    m_running = true;
    return true;
}

void PresenterClock::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (!m_running || !m_clock)
        return;
    if (held)
        m_clock->stop();
    else
        m_clock->start(rate());
}

void PresenterClock::stop()
{
    if (m_clock)
        m_clock->stop();
    m_running = false;
}

void PresenterClock::discard()
{
    stop();
    if (m_clock)
        m_clock.release()->deleteLater();
}

} // namespace sonarglow
