#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>

namespace sonarglow {

// A borderless, non-focusing, always-on-top window, black with its two bottom corners rounded, holding
// one strip layer that shows an image. Frames are in global points with Qt's top-left origin; the strip
// rectangle is in the window's own points, also from the top left.
class PanelWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The frame the window has now (during an animation, the frame shown at this moment).
    virtual QRectF frame() const = 0;
    // Moves the window; durationMs 0 moves it at once, otherwise along the curve (0.2, 0, 0, 1).
    virtual void setFrame(const QRectF& frame, int durationMs) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual double devicePixelRatio() const = 0;
    virtual void setStripHidden(bool hidden) = 0;
    // Places the strip layer and shows the image in it; the window keeps a shallow copy.
    virtual void setStrip(const QRectF& rect, const QImage& contents) = 0;

signals:
    void mouseEntered();
    void mouseExited();
    void leftPressed();
    void rightPressed();
};

} // namespace sonarglow
