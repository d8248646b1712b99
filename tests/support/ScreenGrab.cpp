/*
 * Reads the screen's pixels back through Qt and compares later grabs with a first one to detect
 * movement.
 */
#include "ScreenGrab.h"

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

bool showsLivePixels(const QRect& area)
{
    const QImage first = grabScreen(area);
    // Forty waits of 50 ms give the picture about two seconds to change.
    for (int attempt = 0; attempt < 40; ++attempt) {
        QTest::qWait(50);
        if (grabScreen(area) != first)
            return true;
    }
    return false;
}

} // namespace sonarglow::test
