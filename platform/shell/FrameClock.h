#pragma once

#include <QObject>

namespace sonarglow {

// The clock that paces the drawing of one surface: ticks at the rate it was started with, on the main
// thread, also while a menu is open.
class FrameClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start(int fps) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

signals:
    void tick();
};

} // namespace sonarglow
