#pragma once

#include "platform/shell/StatusNotifierTypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QTimer>

#include <cstdint>

namespace sonarglow {

// A status-notifier item whose icon changes a given number of times a second (0: never), so that the
// host's cost per change can be measured. Each change draws new bars into the icon, stores it in
// IconPixmap and emits NewIcon, as a live item does. The item registers with the watcher whenever a
// watcher comes onto the bus.
class ChurningTrayItem : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ emptyName)
    Q_PROPERTY(sonarglow::StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(sonarglow::StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(sonarglow::StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(sonarglow::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // parent: the object exported at /StatusNotifierItem.
    ChurningTrayItem(QObject* parent, double changesPerSecond, int sidePx);

    // Takes the item's bus name, exports it and registers with the watcher once one is there.
    bool start();
    qint64 changes() const { return changes_; }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("sonarglow-tray-churn"); }
    QString title() const { return QStringLiteral("Tray churn"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyName() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const { return {pixmap_}; }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const { return {{}, {}, title(), {}}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    void registerWithWatcher();
    void change();
    void draw();

    QString serviceName_;
    QTimer timer_;
    int side_;
    StatusNotifierPixmap pixmap_;
    std::uint32_t seed_ = 12345;
    qint64 changes_ = 0;
};

} // namespace sonarglow
