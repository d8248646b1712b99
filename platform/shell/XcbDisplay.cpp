/*
 * Opens the connection, takes a root window from the server's setup data and looks up atoms, one
 * blocking round trip each.
 */
#include "platform/shell/XcbDisplay.h"

#include "platform/shell/XcbReply.h"

namespace sonarglow {

XcbDisplay::XcbDisplay()
    : xcb(xcb_connect(nullptr, &screenNumber))
{
    if (!connected())
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0)
        root = screens.data->root;
}

XcbDisplay::~XcbDisplay()
{
    // xcb_connect() returns an object even when it fails, and that too has to be disconnected.
    if (xcb)
        xcb_disconnect(xcb);
}

xcb_atom_t XcbDisplay::internAtom(const QByteArray& name) const
{
    // The 0 has the server create a missing name, so the atom exists before any tray does.
    XcbReply reply(xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(name.size()), name.constData()),
                                         nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace sonarglow
