#include "platform/shell/StatusItemPlace.h"

namespace sonarglow {

StatusItemPlace::Place StatusItemPlace::decide(const Offer& offer)
{
    if (offer.statusNotifierHost)
        return Place::StatusTray;
    if (offer.topBar == TopBar::Readable || offer.topBar == TopBar::Known)
        return Place::TopBar;
    if (offer.xembedTray)
        return Place::SystemTray;
    return Place::Nowhere;
}

StatusItemPlace::TopBar StatusItemPlace::topBarOf(const StripPlacement::Bar& bar, bool canPlaceWindows)
{
    if (!canPlaceWindows || !(bar.thicknessPt > 0.0))
        return TopBar::None;
    // GNOME Shell's X11 session draws its bar in the compositor and keeps every click over it: a window
    // placed there shows but is never clicked. Under XWayland its pixels cannot be read, and the strip
    // takes clicks there.
    if (!StripPlacement::takesClicks(bar))
        return TopBar::Unclickable;
    if (bar.pixelsReadable)
        return TopBar::Readable;
    if (StripPlacement::isKnownBar(bar.windowManager))
        return TopBar::Known;
    return TopBar::None;
}

QString StatusItemPlace::describe(Place place, const Offer& offer)
{
    switch (place) {
    case Place::StatusTray:
        return QStringLiteral("sonarglow: the status item is in the status tray");
    case Place::TopBar:
        return QStringLiteral("sonarglow: the status item is in the top bar");
    case Place::SystemTray:
        return QStringLiteral("sonarglow: the status item is in the system tray");
    case Place::Nowhere:
        break;
    }
    if (offer.topBar == TopBar::Unclickable) {
        return QStringLiteral("sonarglow: the status item is not shown: GNOME Shell offers no status-notifier "
                              "tray, and its X11 session keeps the clicks on its top bar; enable the "
                              "AppIndicator extension, or log in to the Wayland session");
    }
    return QStringLiteral("sonarglow: the status item is not shown: this desktop has no status-notifier tray, "
                          "no top bar the item can sit in and no system tray; a panel with a status-notifier "
                          "tray, or a top bar, would show it");
}

} // namespace sonarglow
