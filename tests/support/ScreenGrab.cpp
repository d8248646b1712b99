/*
 * Copies screen pixels into images of one fixed format, so that two grabs of an area can be
 * compared for equality.
 */
#include "ScreenGrab.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace sonarglow::test {

QImage grabScreen(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool showsLivePixels(const QRect& area, int timeoutMs)
{
    const QImage first = grabScreen(area);
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Runs the event loop between grabs, so windows of this very process can repaint.
        QTest::qWait(50);
        if (grabScreen(area) != first)
            return true;
    }
    return false;
}

} // namespace sonarglow::test
