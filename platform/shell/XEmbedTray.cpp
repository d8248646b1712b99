/*
 * Tracks which window owns the tray selection and sends it requests to embed icon windows, over an
 * xcb connection held in Connection. Events reach readEvents() through the socket notifier;
 * handle() only raises ownerMayHaveChanged, and followOwner() then asks the server for the truth.
 * The settled owner lives in Connection, where hasOwner() reads it and dock() takes it as the
 * target. Queries are blocking round trips, so events can land in xcb's queue while a reply is
 * awaited.
 */
#include "platform/shell/XEmbedTray.h"

#include "platform/shell/XcbDisplay.h"
#include "platform/shell/XcbReply.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace sonarglow {

namespace {
// The opcode of a tray's client message that asks it to embed a window.
constexpr uint32_t requestDock = 0;
// The flag of _XEMBED_INFO by which a client asks to be shown once embedded.
constexpr uint32_t xembedMapped = 1;
} // namespace

struct XEmbedTray::Connection : XcbDisplay {
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t manager = XCB_ATOM_NONE;
    xcb_atom_t opcode = XCB_ATOM_NONE;
    xcb_atom_t xembedInfo = XCB_ATOM_NONE;
    xcb_window_t owner = XCB_NONE;
    // Set by the events that may mean a new owner or none.
    bool ownerMayHaveChanged = false;

    bool usable() const { return connected() && root != XCB_NONE; }

    // One blocking round trip; a missing reply counts as no owner, so a lost connection reads like
    // an absent tray.
    xcb_window_t currentOwner() const
    {
        XcbReply reply(xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, selection), nullptr));
        return reply ? reply->owner : xcb_window_t(XCB_NONE);
    }

    // Takes ownership of the event and frees it, so callers must not touch it afterwards. X errors
    // arrive here too, with type 0, and fall through to the default.
    void handle(xcb_generic_event_t* event)
    {
        // The top bit marks events sent by another client, as MANAGER messages are: a client
        // message then arrives as 161, and 161 & 0x7f gives 33, XCB_CLIENT_MESSAGE.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            // A tray that takes the selection announces itself on the root.
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->window == root && message->type == manager && message->format == 32
                && message->data.data32[1] == selection)
                ownerMayHaveChanged = true;
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (destroyed->window == owner)
                ownerMayHaveChanged = true;
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
};

XEmbedTray::XEmbedTray(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<Connection>())
{
    Connection& c = *m_connection;
    if (!c.usable())
        return;
    c.selection = c.internAtom("_NET_SYSTEM_TRAY_S" + QByteArray::number(c.screenNumber));
    c.manager = c.internAtom("MANAGER");
    c.opcode = c.internAtom("_NET_SYSTEM_TRAY_OPCODE");
    c.xembedInfo = c.internAtom("_XEMBED_INFO");

    // MANAGER messages go to the root with the structure mask.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Selected before the first look at the owner, so that a tray starting in between is still
    // announced.
    xcb_change_window_attributes(c.xcb, c.root, XCB_CW_EVENT_MASK, &mask);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c.xcb), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XEmbedTray::readEvents);
    // Nobody can be connected to ownerChanged() yet, so a creator has to ask hasOwner() for the
    // first state, as XEmbedStatusItem does.
    followOwner();
}

// Defaulted here because unique_ptr needs the complete Connection to delete it.
XEmbedTray::~XEmbedTray() = default;

bool XEmbedTray::isConnected() const
{
    return m_connection->usable();
}

bool XEmbedTray::hasOwner() const
{
    return isConnected() && m_connection->owner != XCB_NONE;
}

void XEmbedTray::followOwner()
{
    Connection& c = *m_connection;
    const xcb_window_t before = c.owner;
    // Watching the owner before asking again closes the gap in which it could go unseen.
    for (;;) {
        const xcb_window_t owner = c.currentOwner();
        if (owner != XCB_NONE) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c.xcb, owner, XCB_CW_EVENT_MASK, &mask);
        }
        // Two equal answers around the watch settle it. If the owner dies after the first answer,
        // the second differs and the loop starts again with the new state.
        if (c.currentOwner() == owner) {
            c.owner = owner;
            break;
        }
    }
    xcb_flush(c.xcb);
    // The round trips may have queued events that the socket will not announce again.
    c.ownerMayHaveChanged = false;
    // Takes only events xcb has already read, without touching the socket.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c.xcb))
        c.handle(event);
    if (c.ownerMayHaveChanged) {
        followOwner();
        return;
    }
    // Comes last, with c.owner settled, because XEmbedStatusItem::followTray() calls hasOwner()
    // and dock() straight from the signal.
    if (c.owner != before)
        emit ownerChanged();
}

void XEmbedTray::readEvents()
{
    Connection& c = *m_connection;
    c.ownerMayHaveChanged = false;
    while (c.connected()) {
        xcb_generic_event_t* event = xcb_poll_for_event(c.xcb);
        if (!event)
            break;
        c.handle(event);
    }
    // A server that went away leaves the socket readable for good.
    if (!c.usable()) {
        // Nothing here reconnects or enables the notifier again, so the tray stays without an
        // owner from now on.
        m_notifier->setEnabled(false);
        if (c.owner != XCB_NONE) {
            c.owner = XCB_NONE;
            emit ownerChanged();
        }
        return;
    }
    // Checked after the queue is drained, so a burst of events costs one lookup.
    if (c.ownerMayHaveChanged)
        followOwner();
}

bool XEmbedTray::dock(quint32 window)
{
    if (!hasOwner() || window == XCB_NONE)
        return false;
    Connection& c = *m_connection;
    const uint32_t info[2] = {0, xembedMapped};
    // Set ahead of the request on the same connection, so the tray finds the property when it
    // handles the message.
    xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, window, c.xembedInfo, c.xembedInfo, 32, 2, info);

    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof(message));
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = c.owner;
    message.type = c.opcode;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = requestDock;
    message.data.data32[2] = window;
    // With an empty event mask the server delivers to the client that created the owner window.
    xcb_send_event(c.xcb, 0, c.owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c.xcb);
    // True means the request was sent, not that the tray has embedded the window;
    // embeddedGeometry() shows that.
    return true;
}

std::optional<QRect> XEmbedTray::embeddedGeometry(quint32 window) const
{
    if (!isConnected() || window == XCB_NONE)
        return std::nullopt;
    const Connection& c = *m_connection;
    XcbReply tree(xcb_query_tree_reply(c.xcb, xcb_query_tree(c.xcb, window), nullptr));
    XcbReply geometry(xcb_get_geometry_reply(c.xcb, xcb_get_geometry(c.xcb, window), nullptr));
    // xcb_get_geometry gives a position relative to the parent, so the window's own 0,0 is
    // translated to the root instead.
    XcbReply origin(xcb_translate_coordinates_reply(c.xcb, xcb_translate_coordinates(c.xcb, window, c.root, 0, 0),
                                                    nullptr));
    if (!tree || !geometry || !origin || tree->parent == c.root || tree->parent == XCB_NONE)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

} // namespace sonarglow
