#pragma once

#include <QObject>
#include <QPointer>

class QScreen;
class QWindow;

namespace sonarglow {

// Tells a window how much height its screen leaves it: the screen's available height less the window's
// frame, in the window's property "room" (which the window takes as its most height). The frame is
// known only once the window manager has mapped the window, so it is read again at each expose, and
// again when the window moves to another screen or the screen's available area changes. A window
// taller than its screen's available area is moved to the area's top, so none of it is off screen.
class ScreenRoom : public QObject {
    Q_OBJECT
public:
    // Follows the window for as long as both exist (the window is its parent).
    explicit ScreenRoom(QWindow* window);

    // Works out the room now.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followScreen(QScreen* screen);

    QWindow* m_window;
    QPointer<QScreen> m_screen;
};

} // namespace sonarglow
