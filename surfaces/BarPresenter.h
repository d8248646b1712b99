#pragma once

#include "app/MenuItem.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace sonarglow {

// One place on the screen where the visualisation is shown: the strip in the top bar or the panel round
// the camera housing. App renders each frame into a QImage and hands it over; the presenter owns the
// window, the frame clock that paces the drawing and the menu. Main thread only; every signal reaches
// App by direct connection inside the callback that caused it.
//
// States: created (not installed; every operation but install() is harmless and shows nothing, values
// such as the width, the rate or the tab flag are stored for later), installed with the clock stopped,
// installed with the clock running. remove() returns any presenter to the first.
class BarPresenter : public QObject {
    Q_OBJECT
public:
    explicit BarPresenter(QObject* parent = nullptr);
    ~BarPresenter() override;

    // The strip presenter over the process's shell.
    static std::unique_ptr<BarPresenter> create(QObject* parent);

    // Creates the surface; true when it exists afterwards. A second call changes nothing.
    virtual bool install() = 0;
    // Stops the clock and takes the surface down; safe at any time, any number of times.
    virtual void remove() = 0;
    // Drawing height in points.
    virtual double heightPt() const = 0;
    // Backing pixels per point of the screen the surface is on.
    virtual double devicePixelRatio() const = 0;
    // Width in points that the current look wants.
    virtual void setWidthPt(double widthPt) = 0;
    // Shows an ARGB32 premultiplied image sized in device pixels without copying its pixels; the last
    // two images stay referenced. A null image, or a call before install(), is ignored.
    virtual void present(const QImage& image) = 0;
    // True where room is short, so that fewer bars are drawn.
    virtual bool prefersCompact() const;
    // False when a frame drawn now could not be seen.
    virtual bool isVisibleOnScreen() const = 0;
    // True when the surface exists but the user cannot see or reach it.
    virtual bool isObscured() const;
    // The side in points of the square cell the surface is shown in (a tray's icon), which every look
    // then draws into; 0 where the look's own width applies.
    virtual double cellSizePt() const;
    // The colour the pictures are shown over, where it is known.
    virtual std::optional<QColor> backgroundColour() const;
    // Clamped to 15..120; a running clock restarts only when the clamped rate changes. Initially 60. A
    // tray's host may cap the rate the clock then ticks at, below 15 too.
    virtual void setPreferredFps(int fps) = 0;
    virtual void startClock() = 0;
    virtual void stopClock() = 0;
    virtual bool isClockRunning() const = 0;
    // Replaces the menu by one built from the entries; a menu that is open stays as it is.
    virtual void setMenu(const QList<MenuItem>& items);
    // True while a menu popped up by this presenter is open, up to the clicked() that ends it: the
    // presenter must not be removed or deleted then.
    virtual bool isMenuOpen() const;

signals:
    void frameDue();
    void clicked();
    void geometryChanged();
    void screenConfigurationChanged();
    void menuAboutToShow();
    void menuActionTriggered(const QString& actionId);
};

} // namespace sonarglow
