#pragma once

#include <memory>

namespace sonarglow {

class BarPresenter;
class FrameClock;
class Shell;

// The frame clock of one presenter: the preferred rate (clamped to 15..120, 60 at first) and the shell's
// clock, made on the first start, whose ticks are the presenter's frameDue(). The presenter keeps its own
// rule for when the clock may start and its own report when the shell has none to give.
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

    // Starts ticking at the preferred rate; false, staying stopped, when the shell cannot make a clock.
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
    bool m_running = false;
    bool m_held = false;
};

} // namespace sonarglow
