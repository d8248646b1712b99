#pragma once

#include "platform/shell/ShellScreen.h"

#include <QImage>
#include <QObject>

#include <optional>

namespace sonarglow {

// The status item in the desktop's top bar: one small window that shows an image, centred and clipped,
// and reports button releases over it.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setLength(double lengthPt) = 0;
    virtual double length() const = 0;
    // The bar's thickness changed: the item takes it and finds its place on the bar again.
    virtual void setHeight(double heightPt) = 0;
    // Whether the desktop shows the item where it belongs.
    virtual bool isVisible() const = 0;
    // The frame of the item's window in global points, when it is in a window.
    virtual std::optional<QRectF> windowFrame() const = 0;
    // The display the item's window is on, when it is in a window.
    virtual std::optional<ShellScreen> screen() const = 0;
    // Shows the image (device pixels at the screen's ratio). The item keeps a shallow copy to repaint
    // from; its pixels are copied only into the window system's backing store.
    virtual void setContents(const QImage& image) = 0;

signals:
    // A left or right button was released over the item.
    void activated();
    // The item's window got its place, or its screen or pixel ratio changed.
    void backingPropertiesChanged();
};

} // namespace sonarglow
