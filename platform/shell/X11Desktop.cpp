#include "platform/shell/X11Desktop.h"

#include "platform/shell/XcbDisplay.h"
#include "platform/shell/XcbReply.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace sonarglow {

struct X11Desktop::Connection : XcbDisplay {
    QHash<QByteArray, xcb_atom_t> atoms;
    // The root properties whose change is announced.
    QSet<xcb_atom_t> watched;
    // Runs inside handle(), possibly in the middle of a property read, so it should not query the
    // connection itself. The constructor's callback only starts a timer.
    std::function<void()> onWatchedChange;

    xcb_atom_t atom(const QByteArray& name)
    {
        const auto known = atoms.constFind(name);
        if (known != atoms.constEnd())
            return *known;
        const xcb_atom_t atom = internAtom(name);
        atoms.insert(name, atom);
        return atom;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        QByteArray value;
        if (property == XCB_ATOM_NONE || window == XCB_NONE)
            return value;
        // A bounded read: the few properties read here are at most a few hundred values long.
        XcbReply reply(xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, property, type, 0, 4096),
                                           nullptr));
        if (reply && reply->type == type && reply->format != 0) {
            const int length = xcb_get_property_value_length(reply.value);
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.value)), length);
        }
        // The round trip may have queued events that the socket will not announce again.
        readQueued();
        return value;
    }

    // Copies the bytes into aligned 32-bit values. A trailing partial value is dropped: 18 bytes
    // give 4 values.
    std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        const QByteArray bytes = this->property(window, property, type);
        std::vector<uint32_t> values(size_t(bytes.size()) / sizeof(uint32_t));
        if (!values.empty())
            std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(uint32_t));
        return values;
    }

    // Takes ownership of the event and frees it, whether it was of interest or not.
    void handle(xcb_generic_event_t* event)
    {
        // The top bit marks events sent by another client with SendEvent; masking it off treats
        // both kinds alike.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == root && watched.contains(notify->atom) && onWatchedChange)
                onWatchedChange();
        }
        std::free(event);
    }

    void readQueued()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(xcb))
            handle(event);
    }
};

X11Desktop::X11Desktop(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<Connection>())
{
    Connection& c = *m_connection;
    if (!c.connected() || c.root == XCB_NONE)
        return;

    // Bursts (mutter sets _NET_WORKAREA and then its own per-monitor areas) settle into one signal.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(50);
    connect(m_settle, &QTimer::timeout, this, &X11Desktop::desktopChanged);
    c.onWatchedChange = [this] { m_settle->start(); };
    for (const char* name : {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK"})
        c.watched.insert(c.atom(name));

    // Only this connection's own interest in the root: Qt's connection keeps its event mask.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c.xcb, c.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c.xcb);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c.xcb), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Desktop::readEvents);
}

// Defined here because unique_ptr needs the complete Connection to delete it.
X11Desktop::~X11Desktop() = default;

bool X11Desktop::isConnected() const
{
    return m_connection->connected() && m_connection->root != XCB_NONE;
}

void X11Desktop::readEvents()
{
    Connection& c = *m_connection;
    while (c.connected()) {
        xcb_generic_event_t* event = xcb_poll_for_event(c.xcb);
        if (!event)
            break;
        c.handle(event);
    }
    // A server that went away leaves the socket readable for good.
    if (!c.connected())
        m_notifier->setEnabled(false);
}

std::optional<QRect> X11Desktop::workArea(const QRect& screen) const
{
    if (!isConnected())
        return std::nullopt;
    Connection& c = *m_connection;
    const std::vector<uint32_t> current = c.cardinals(c.root, c.atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    // Without a published current desktop, desktop 0 is assumed.
    const uint32_t desktop = current.empty() ? 0 : current.front();
    // Coordinates left of or above the origin arrive as wrapped unsigned values; the cast to int
    // makes 4294967168 into -128 again.
    const auto rectAt = [](const std::vector<uint32_t>& values, size_t index) {
        return QRect(int(values[index]), int(values[index + 1]), int(values[index + 2]), int(values[index + 3]));
    };

    // mutter: one area per monitor; the one that covers most of this display is its own.
    const xcb_atom_t perMonitor = c.atom("_GTK_WORKAREAS_D" + QByteArray::number(desktop));
    // The property's name depends on the desktop, so it joins the watch list when that desktop is
    // first asked about.
    c.watched.insert(perMonitor);
    const std::vector<uint32_t> areas = c.cardinals(c.root, perMonitor, XCB_ATOM_CARDINAL);
    QRect best;
    // Takes whole groups of four only: 10 values give two rectangles.
    for (size_t i = 0; i + 4 <= areas.size(); i += 4) {
        const QRect inside = rectAt(areas, i).intersected(screen);
        // The areas are compared in 64 bits so that large rectangles cannot overflow. An area on
        // another monitor intersects to an empty rectangle and never beats the initial empty best.
        if (qint64(inside.width()) * inside.height() > qint64(best.width()) * best.height())
            best = inside;
    }
    if (!best.isEmpty())
        return best;

    // EWMH: one area per desktop, across all monitors.
    const std::vector<uint32_t> desktops = c.cardinals(c.root, c.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    // Falls back to the first area when the list is too short for this desktop. With 8 values,
    // desktop 1 reads from index 4, while desktop 2 would need 12 and reads from index 0.
    const size_t index = size_t(desktop) * 4 + 4 <= desktops.size() ? size_t(desktop) * 4 : 0;
    if (index + 4 <= desktops.size()) {
        const QRect inside = rectAt(desktops, index).intersected(screen);
        if (!inside.isEmpty())
            return inside;
    }
    return std::nullopt;
}

QString X11Desktop::windowManagerName() const
{
    if (!isConnected())
        return {};
    Connection& c = *m_connection;
    const std::vector<uint32_t> check = c.cardinals(c.root, c.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.empty())
        return {};
    // A check window left behind by a window manager that has gone no longer exists and reads as empty.
    return QString::fromUtf8(c.property(check.front(), c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING")));
}

bool X11Desktop::hasXWaylandExtension() const
{
    if (!isConnected())
        return false;
    xcb_connection_t* xcb = m_connection->xcb;
    static constexpr char name[] = "XWAYLAND";
    XcbReply reply(xcb_query_extension_reply(xcb, xcb_query_extension(xcb, sizeof(name) - 1, name), nullptr));
    m_connection->readQueued();
    return reply && reply->present;
}

} // namespace sonarglow
