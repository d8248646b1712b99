#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

namespace sonarglow {

// One picture of a status-notifier icon as it travels over D-Bus, "(iiay)": its size in pixels and its
// pixels as ARGB32 in network byte order, row by row.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;

    // The image drawn at `side` x `side` pixels.
    static StatusNotifierPixmap of(const QImage& image, int side);
    // The image drawn into a transparent square of `side` pixels, ARGB32; a non-square image keeps its
    // aspect, centred.
    static QImage squared(const QImage& image, int side);
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The tool tip, "(sa(iiay)ss)": an icon name, pictures, a title and a text.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

// Makes the types above known to QtDBus; safe to call more than once.
void registerStatusNotifierTypes();

} // namespace sonarglow

Q_DECLARE_METATYPE(sonarglow::StatusNotifierPixmap)
Q_DECLARE_METATYPE(sonarglow::StatusNotifierToolTip)
