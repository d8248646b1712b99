/*
 * Turns pictures into the pixel layout a status-notifier tray expects and marshals them, with the
 * tooltip, over D-Bus. An image is first fitted into a transparent square, then written out as
 * big-endian ARGB. The stream operators work once registerStatusNotifierTypes has made the types
 * known to Qt's D-Bus layer.
 */
#include "platform/shell/StatusNotifierTypes.h"

#include <QDBusMetaType>
#include <QPainter>
#include <QtEndian>

#include <algorithm>

namespace sonarglow {

QImage StatusNotifierPixmap::squared(const QImage& image, int side)
{
    QImage square(std::max(side, 1), std::max(side, 1), QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    if (!image.isNull()) {
        // The whole picture is kept and centred: 120x30 in a side of 32 becomes 32x8, drawn 12
        // pixels from the top.
        const QSize fitted = image.size().scaled(square.size(), Qt::KeepAspectRatio);
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint((square.width() - fitted.width()) / 2, (square.height() - fitted.height()) / 2),
                                fitted),
                          image);
    }
    return square;
}

StatusNotifierPixmap StatusNotifierPixmap::of(const QImage& image, int side)
{
    StatusNotifierPixmap pixmap;
    if (side <= 0)
        return pixmap;
    const QImage square = squared(image, side);
    pixmap.width = side;
    pixmap.height = side;
    // Four bytes a pixel, 4096 for side 32; widening side first keeps the product from overflowing
    // int.
    pixmap.pixels.resize(qsizetype(side) * side * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.pixels.data());
    for (int y = 0; y < side; ++y) {
        const auto* line = reinterpret_cast<const quint32*>(square.constScanLine(y));
        // Puts alpha first in memory on any machine: 0x80112233 is stored as 80 11 22 33.
        for (int x = 0; x < side; ++x)
            *out++ = qToBigEndian(line[x]);
    }
    return pixmap;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    // The order of the fields is the wire format, so reading and writing must both keep it.
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

void registerStatusNotifierTypes()
{
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    // The list is a D-Bus type of its own and needs its own registration beside the element's.
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
}

} // namespace sonarglow
