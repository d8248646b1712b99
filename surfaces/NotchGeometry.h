#pragma once

#include "platform/shell/ShellScreen.h"

#include <QList>
#include <QRectF>

#include <optional>

namespace sonarglow {

// The camera housing of the top-bar display, measured each time it is needed.
struct NotchGeometry {
    bool available = false;
    std::optional<ShellScreen> screen;
    double notchWidth = 0.0;
    double notchHeight = 0.0;
    QRectF screenFrame;

    // The housing of the first display; without one, the pretended housing of 185 x 32 points when
    // fakeNotch is on.
    static NotchGeometry measure(const QList<ShellScreen>& screens, bool fakeNotch);
};

} // namespace sonarglow
