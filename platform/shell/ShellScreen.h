#pragma once

#include <QRectF>
#include <QString>

namespace sonarglow {

// One display as the shell sees it, in points with Qt's top-left origin. A display with a camera
// housing reports a top inset and the two top-bar areas left and right of the housing; no Linux display
// reports one, so those stay empty there.
struct ShellScreen {
    QString name;
    QRectF frame;
    // The part of the frame the desktop's panels leave free; empty where the desktop reserves nothing.
    QRectF workArea;
    double devicePixelRatio = 1.0;
    double safeAreaTop = 0.0;
    QRectF auxiliaryTopLeft;
    QRectF auxiliaryTopRight;
};

} // namespace sonarglow
