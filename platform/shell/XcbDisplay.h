#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

namespace sonarglow {

// A connection of our own to the X display, apart from Qt's, with the root window of its default
// screen (none when the display has no such screen); closed when destroyed.
struct XcbDisplay {
    XcbDisplay();
    ~XcbDisplay();
    XcbDisplay(const XcbDisplay&) = delete;
    XcbDisplay& operator=(const XcbDisplay&) = delete;

    bool connected() const { return xcb && !xcb_connection_has_error(xcb); }
    // The atom of that name, asked of the server each time (none when it does not answer).
    xcb_atom_t internAtom(const QByteArray& name) const;

    xcb_connection_t* xcb = nullptr;
    int screenNumber = 0;
    xcb_window_t root = XCB_NONE;
};

} // namespace sonarglow
