#pragma once

#include "platform/shell/ShellScreen.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>

#include <optional>

namespace sonarglow {

// The program's item on the desktop: a strip in a top bar (one small window that shows an image, centred
// and clipped) or a square cell in a tray, reporting activations over it.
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

    // The side in points of the square cell a tray shows the item in; 0 for a strip in a top bar, where
    // the look's own width applies.
    virtual double cellSize() const { return 0.0; }
    // The most pictures a second the item's host should be sent; 0 = no cap.
    virtual int maxFrameRate() const { return 0; }
    // The colour the item's picture is shown over, where known.
    virtual std::optional<QColor> background() const { return std::nullopt; }
    // Where the menu opens for the latest activation, in global points; nullopt = at the pointer.
    virtual std::optional<QPointF> menuAnchor() const
    {
        const std::optional<QRectF> frame = windowFrame();
        if (!frame)
            return std::nullopt;
        return frame->bottomLeft();
    }
    // True when the desktop offers the item no place at all, which the item has already said; it is then
    // not visible anywhere.
    virtual bool isShownNowhere() const { return false; }

signals:
    // A left or right button was released over the item.
    void activated();
    // The item's window got its place, its screen or pixel ratio changed, its cell size, frame-rate cap or
    // background changed, or the item moved from one form to another.
    void backingPropertiesChanged();
};

} // namespace sonarglow
