#pragma once

#include "platform/shell/FrameClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace sonarglow {

// A frame clock over a precise single-shot timer re-armed against a running deadline, so that the
// millisecond resolution of the timer does not drift the rate (60 fps alternates 16 and 17 ms). It runs
// in every event loop of the main thread, also in a menu's.
class PreciseFrameClock : public FrameClock {
    Q_OBJECT
public:
    explicit PreciseFrameClock(QObject* parent = nullptr);

    void start(int fps) override;
    void stop() override;
    bool isRunning() const override;

private:
    void onTimeout();
    void arm();

    QTimer m_timer;
    QElapsedTimer m_elapsed;
    qint64 m_periodNs = 0;
    qint64 m_nextDeadlineNs = 0;
};

} // namespace sonarglow
