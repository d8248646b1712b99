#pragma once

#include <algorithm>
#include <memory>

namespace sonarglow {

class BarPresenter;
class FrameClock;
class Shell;

// The frame clock of one presenter: the preferred rate (clamped to 15..120, 60 at first), the host's cap
// on it, and the shell's clock, made on the first start, whose ticks are the presenter's frameDue(). The
// presenter keeps its own rule for when the clock may start and its own report when the shell has none
// to give.
class PresenterClock {
public:
    static constexpr int minFps = 15;
    static constexpr int maxFps = 120;
    static constexpr int defaultFps = 60;

    PresenterClock(Shell& shell, BarPresenter& presenter);
    ~PresenterClock();

    // Stores the requested rate clamped to minFps..maxFps. True when that changed the rate of a running
    // clock, which the presenter then restarts through its own stop and start.
    bool setPreferredFps(int requested);
    int preferredFps() const { return m_fps; }
    // The most ticks a second the surface's host should be sent (below minFps too); 0 or less lifts the
    // cap. True, as above, when that changed the rate of a running clock.
    bool setRateCap(int cap);
    // The rate the clock ticks at: the preferred rate, or the cap where that is lower.
    int rate() const { return m_cap > 0 ? std::min(m_fps, m_cap) : m_fps; }

    // Starts ticking at rate(); false, staying stopped, when the shell cannot make a clock.
    bool start();
    void stop();
    bool isRunning() const { return m_running; }
    // While held (the surface is off the screen, where a display link does not fire either) a running
    // clock stays running but does not tick; released, it ticks again.
    void setHeld(bool held);
    // Stops and lets the shell's clock go once control is back in the event loop, since its tick may be
    // the one being handled; the next start makes a new one.
    void discard();

private:
    Shell& m_shell;
    BarPresenter& m_presenter;
    std::unique_ptr<FrameClock> m_clock;
    int m_fps = defaultFps;
    int m_cap = 0;
    bool m_running = false;
    bool m_held = false;
};

} // namespace sonarglow
