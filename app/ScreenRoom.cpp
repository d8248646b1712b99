/*
 * Keeps a window's "room" property at the height its content can have on the current screen, and
 * pulls an overtall window up to the top of the available area. Exposure, a change of screen and a
 * change of that area all lead to the same recalculation.
 */
#include "app/ScreenRoom.h"

#include <QEvent>
#include <QScreen>
#include <QVariant>
#include <QWindow>

namespace sonarglow {

ScreenRoom::ScreenRoom(QWindow* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
    connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
        followScreen(screen);
        update();
    });
    followScreen(window->screen());
}

void ScreenRoom::followScreen(QScreen* screen)
{
    // Otherwise a screen the window has left would keep triggering updates.
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, &ScreenRoom::update);
}

bool ScreenRoom::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed())
        update();
    return QObject::eventFilter(watched, event);
}

void ScreenRoom::update()
{
    if (!m_screen)
        return;
    const QRect available = m_screen->availableGeometry();
    const QMargins frame = m_window->frameMargins();
    // An area 1040 high with a 30 high title bar and no bottom frame leaves 1010.
    const int room = available.height() - frame.top() - frame.bottom();
    if (room <= 0)
        return;
    // An unset property reads as 0 and room is positive here, so the first value is stored.
    if (m_window->property("room").toInt() != room)
        m_window->setProperty("room", room);
    // Only a window that reaches past the area moves; any other stays where it was put.
    const QRect outer = m_window->frameGeometry();
    if (m_window->isVisible() && (outer.top() < available.top() || outer.bottom() > available.bottom())
        && m_window->height() >= room)
        m_window->setFramePosition(QPoint(outer.x(), available.top()));
}

} // namespace sonarglow
