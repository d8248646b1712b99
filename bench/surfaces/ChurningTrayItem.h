#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QList>
#include <QString>
#include <QTimer>

#include <cstdint>

namespace sonarglow {

// One picture of an icon as a status-notifier host reads it: width, height, ARGB32 in network order.
struct TrayPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};

// The tooltip of an item: icon name, pictures, title, text.
struct TrayToolTip {
    QString iconName;
    QList<TrayPixmap> pixmaps;
    QString title;
    QString text;
};

QDBusArgument& operator<<(QDBusArgument& argument, const TrayPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const TrayToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayToolTip& toolTip);

} // namespace sonarglow

Q_DECLARE_METATYPE(sonarglow::TrayPixmap)
Q_DECLARE_METATYPE(sonarglow::TrayToolTip)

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
    Q_PROPERTY(QList<sonarglow::TrayPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(QList<sonarglow::TrayPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(QList<sonarglow::TrayPixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(sonarglow::TrayToolTip ToolTip READ toolTip)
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
    QList<TrayPixmap> iconPixmap() const { return {pixmap_}; }
    QList<TrayPixmap> noPixmaps() const { return {}; }
    TrayToolTip toolTip() const { return {{}, {}, title(), {}}; }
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
    TrayPixmap pixmap_;
    std::uint32_t seed_ = 12345;
    qint64 changes_ = 0;
};

} // namespace sonarglow
