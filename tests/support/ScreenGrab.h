#pragma once

#include <QImage>
#include <QRect>

namespace sonarglow::test {

// What the primary display shows inside an area of global points, read from the root window.
QImage grabScreen(const QRect& area);

// Grabs the area until a grab differs from the first: the picture is alive. False when it stayed the
// same for the whole time (a limit that only bounds the wait, generous for a loaded machine).
bool showsLivePixels(const QRect& area, int timeoutMs = 30000);

} // namespace sonarglow::test
