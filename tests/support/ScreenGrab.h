#pragma once

#include <QImage>
#include <QRect>

namespace sonarglow::test {

// What the primary display shows inside an area of global points, read from the root window.
QImage grabScreen(const QRect& area);

// Grabs the area a few times until two grabs differ: the picture is alive.
bool showsLivePixels(const QRect& area);

} // namespace sonarglow::test
