#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace sonarglow {

// What the X11 window manager publishes on the root window about the desktop: the work area (what is
// left once panels have reserved their edges), its own name, and whether the server is XWayland. It
// keeps a connection of its own to the display named by DISPLAY, so that it can watch the root's
// properties without touching the event mask of Qt's connection. Main thread only.
class X11Desktop : public QObject {
    Q_OBJECT
public:
    explicit X11Desktop(QObject* parent = nullptr);
    ~X11Desktop() override;

    bool isConnected() const;

    // The work area of the current desktop on the display at `screen` (device pixels, root
    // coordinates), inside that display: mutter's per-monitor _GTK_WORKAREAS_D<desktop>, else the
    // desktop's _NET_WORKAREA. None when the window manager publishes neither.
    std::optional<QRect> workArea(const QRect& screen) const;
    // The _NET_WM_NAME of the window manager's check window; empty without a window manager that says.
    QString windowManagerName() const;
    // Whether the server announces itself as XWayland.
    bool hasXWaylandExtension() const;

signals:
    // The work area, the current desktop or the window manager changed; a burst gives one signal.
    void desktopChanged();

private:
    struct Connection;

    void readEvents();

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_settle = nullptr;
};

} // namespace sonarglow
