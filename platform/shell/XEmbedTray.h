#pragma once

#include <QObject>
#include <QRect>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace sonarglow {

// The XEmbed system tray of the display named by DISPLAY: whoever owns the selection
// _NET_SYSTEM_TRAY_S<screen> (tint2, polybar, stalonetray and the like). It follows the owner as trays
// start, stop and restart, and asks it to embed an icon window. It keeps a connection of its own, so
// that Qt's connection keeps its event masks. Main thread only.
class XEmbedTray : public QObject {
    Q_OBJECT
public:
    explicit XEmbedTray(QObject* parent = nullptr);
    ~XEmbedTray() override;

    bool isConnected() const;
    // Whether a tray owns the selection now.
    bool hasOwner() const;
    // Marks the window as an XEmbed client that wants to be shown and asks the tray to embed it; false
    // without a tray or a connection.
    bool dock(quint32 window);
    // The window's geometry in device pixels of the root, while it sits inside another window (a tray);
    // none while it is a top-level window of its own or does not exist.
    std::optional<QRect> embeddedGeometry(quint32 window) const;

signals:
    // A tray took the selection, or the one that held it went away.
    void ownerChanged();

private:
    struct Connection;

    void readEvents();
    void followOwner();

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace sonarglow
