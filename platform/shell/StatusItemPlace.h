#pragma once

#include "platform/shell/StripPlacement.h"

#include <QString>

namespace sonarglow {

// Where the status item lives on a Linux desktop, from what the desktop offers: its status-notifier tray
// first, then a top bar the strip can use, then an older system tray, else nowhere (never the screen's
// corner over other windows). Pure rules, so they run without a desktop.
class StatusItemPlace {
public:
    enum class TopBar {
        None,        // nothing reserved at the top, or a bar the strip cannot sit in
        Readable,    // reserved, and its pixels can be read to place the strip
        Known,       // reserved, unreadable, but the window manager's bar is in the table of known bars
        Unclickable, // reserved, but the shell takes every click over it (GNOME Shell's X11 session)
    };

    struct Offer {
        bool statusNotifierHost = false; // a watcher with a host registered
        TopBar topBar = TopBar::None;
        bool xembedTray = false;         // a _NET_SYSTEM_TRAY_S<screen> selection owner
        QString windowManager;           // the window manager's own name, empty when it gives none
    };

    enum class Place { StatusTray, TopBar, SystemTray, Nowhere };

    static Place decide(const Offer& offer);
    // What kind of top bar the shell's reading of it makes: `canPlaceWindows` is false where the window
    // system does not let the strip choose its place (Wayland without XWayland).
    static TopBar topBarOf(const StripPlacement::Bar& bar, bool canPlaceWindows);
    // The log line, in a Linux user's words, for the item in its place: where it is, or what the desktop
    // lacks and what would help.
    static QString describe(Place place, const Offer& offer);
};

} // namespace sonarglow
