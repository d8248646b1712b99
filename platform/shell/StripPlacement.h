#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace sonarglow {

// Where the status item goes on the desktop's top bar, the way a menu bar places its items: at the right
// end, left of whatever the desktop itself draws there (its clock, tray and system menu), or on a known
// bar that cannot be read a gap right of its centred clock, and nowhere at all when the bar has no free
// stretch for it. Pure rules over what the shell can learn of the bar, so
// they run without a display.
class StripPlacement {
public:
    // The top edge of the display that carries the bar, as the shell knows it.
    struct Bar {
        QRectF screen;                // the display, global points
        double thicknessPt = 0.0;     // the top bar the desktop reserves; 0 when it reserves none
        double devicePixelRatio = 1.0;
        bool pixelsReadable = false;  // the bar's pixels can be read (X11; never XWayland, whose root
                                      // holds only X11 windows and reads as an empty bar)
        QString windowManager;        // the window manager's own name, empty when it gives none
    };

    enum class Outcome {
        Place,     // the item's right edge goes at rightPt
        Full,      // no room: the item stays off the bar
        LookAgain, // the desktop's group may have grown under the item: take it off, then read again
    };
    struct Decision {
        Outcome outcome = Outcome::Full;
        double rightPt = 0.0; // global points, for Place
        std::optional<QColor> background; // the bar's colour behind the item, for Place, where known
    };

    // Reads the bar's pixels inside an area of global points, at the bar's device pixel ratio; a null
    // image when they cannot be read.
    using Reader = std::function<QImage(const QRectF& area)>;

    // Points kept free between the item and the desktop's right-hand group. Neighbouring drawings closer
    // than this count as one group, so a group that grows to the left always shows in the gap first. It
    // is wider than the space between two of GNOME Shell's indicator buttons (33 points).
    static constexpr double groupGapPt = 40.0;

    // The decision for an item `widthPt` long. `shownFrame` is the item's frame while it is on the bar;
    // its span is never read and is taken to be free. Without a reserved bar the item goes at the right
    // end and nothing is read. A bar whose pixels can be read is read; otherwise the window manager's
    // entry in the table of known bars decides; a bar that is neither readable nor known counts as full.
    static Decision decide(const Bar& bar, double widthPt, const std::optional<QRectF>& shownFrame,
                           const Reader& read);

    // Whether a window manager's own bar is in the table of known bars.
    static bool isKnownBar(const QString& windowManager);
    // Whether a window placed over the bar gets its clicks: not where the desktop's shell takes every
    // click over its bar (GNOME Shell's X11 session).
    static bool takesClicks(const Bar& bar);

private:
    // None when the bar could not be read after all.
    static std::optional<Decision> fromPixels(const Bar& bar, double widthPt,
                                              const std::optional<QRectF>& shownFrame, const Reader& read);
    // A gap right of the centred span of a known bar, whose indicators grow leftwards from its right end
    // and so meet the item last.
    static Decision rightOfCentre(const Bar& bar, double widthPt, double centredPt, const QColor& background);
};

} // namespace sonarglow
