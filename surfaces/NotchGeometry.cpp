/*
 * Works out the camera housing of the first screen from the free top areas on either side of it.
 */
#include "surfaces/NotchGeometry.h"

namespace sonarglow {

NotchGeometry NotchGeometry::measure(const QList<ShellScreen>& screens, bool fakeNotch)
{
    NotchGeometry geometry;
    if (screens.isEmpty())
        return geometry;
    const ShellScreen& screen = screens.first();
    geometry.screen = screen;
    geometry.screenFrame = screen.frame;
    const QRectF& left = screen.auxiliaryTopLeft;
    const QRectF& right = screen.auxiliaryTopRight;
    if (screen.safeAreaTop > 0.0 && left.width() > 0.0 && right.width() > 0.0) {
        // With a left area from 0 to 600 and a right one starting at 800, the housing is 200
        // points wide. A gap of zero or less leaves it unavailable, fake notch or not.
        geometry.notchWidth = right.x() - (left.x() + left.width());
        geometry.notchHeight = screen.safeAreaTop;
        geometry.available = geometry.notchWidth > 0.0;
    } else if (fakeNotch) {
        geometry.notchWidth = 185.0;
        geometry.notchHeight = 32.0;
        geometry.available = true;
    }
    return geometry;
}

} // namespace sonarglow
