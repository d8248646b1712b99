#pragma once

#include "platform/shell/StatusItem.h"
#include "platform/shell/StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImage>

#include <functional>

class QDBusServiceWatcher;
class QTimer;

namespace sonarglow {

// The status item as a StatusNotifierItem on the session bus, shown by the desktop's status-notifier
// tray: its icon is the live picture drawn square, sent only when it changed visibly and at most at the
// host's rate; an activation or a context-menu request, by either button, reports the host's point as
// the menu's anchor. It registers with the watcher, again whenever the watcher's owner changes or a host
// registers, and leaves the tray when destroyed. It offers no D-Bus menu: the program shows its own.
class StatusNotifierItem : public StatusItem {
    Q_OBJECT
public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";
    static constexpr const char* objectPath = "/StatusNotifierItem";
    // The icon's side in points; the picture is sent at this side times the screen's ratio, with smaller
    // copies for hosts that show small icons.
    static constexpr double iconSidePt = 32.0;
    // How far a channel may move (0..255) before the picture counts as changed.
    static constexpr int visibleChange = 6;

    using Screens = std::function<QList<ShellScreen>()>;

    StatusNotifierItem(const QDBusConnection& bus, Screens screens, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void setLength(double lengthPt) override;
    double length() const override;
    void setHeight(double heightPt) override;
    // Registered with a watcher.
    bool isVisible() const override;
    std::optional<QRectF> windowFrame() const override;
    std::optional<ShellScreen> screen() const override;
    void setContents(const QImage& image) override;
    double cellSize() const override;
    int maxFrameRate() const override;
    std::optional<QPointF> menuAnchor() const override;

    // The menu's point for a host's point in root pixels: inside the display that holds it; none for
    // (0,0) or a point off every display, which means at the pointer.
    static std::optional<QPointF> menuPointOf(const QPoint& hostPoint, const QList<ShellScreen>& screens);

    // The bus name the item is registered under.
    QString serviceName() const { return m_serviceName; }
    // The process that owns the watcher, once known.
    QString hostProcess() const { return m_hostProcess; }

    // What the tray reads of the item.
    StatusNotifierPixmaps iconPixmaps() const { return m_sentPixmaps; }
    QString iconName() const { return m_iconName; }
    QString iconThemePath() const { return m_iconThemePath; }
    StatusNotifierToolTip toolTip() const;

    // What the tray asks of the item.
    void activate(const QPoint& hostPoint);

signals:
    // The picture the tray reads changed.
    void newIcon();

private slots:
    void onHostRegistered();

private:
    void registerWithWatcher();
    void learnHostProcess(const QString& owner);
    void offerIcon();
    void sendIcon();
    void writeStillIcon();

    QDBusConnection m_bus;
    Screens m_screens;
    QString m_serviceName;
    QDBusServiceWatcher* m_watcherOwner;
    QTimer* m_rateTimer;
    QElapsedTimer m_sinceSent;
    bool m_registered = false;
    bool m_exported = false;
    QString m_hostProcess;
    double m_lengthPt = 0.0;
    QImage m_latest;
    QImage m_pending;
    QImage m_sentPicture;
    StatusNotifierPixmaps m_sentPixmaps;
    QString m_iconName;
    QString m_iconThemePath;
    std::optional<QPointF> m_anchor;
};

} // namespace sonarglow
