/*
 * Lets the painter rasterise a gradient into an image one row high and copies that row out, so
 * callers can look a colour up by pixel column.
 */
#include "visualisers/GradientColours.h"

#include "visualisers/Palette.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace sonarglow {

void gradientColumns(const QGradientStops& stops, int width, std::vector<QRgb>& columns)
{
    width = std::max(width, 1);
    QImage strip(width, 1, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    {
        QLinearGradient gradient(0.0, 0.0, width, 0.0);
        gradient.setStops(stops);
        // The inner scope ends the painter before the strip's pixels are read.
        QPainter painter(&strip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 0, width, 1), gradient);
    }
    const QRgb* pixels = reinterpret_cast<const QRgb*>(strip.constScanLine(0));
    columns.assign(pixels, pixels + width);
}

const std::vector<QRgb>& rainbowColumns()
{
    // Built on the first call and shared afterwards, so callers can hold the reference without
    // copying it.
    static const std::vector<QRgb> table = [] {
        QLinearGradient rainbow;
        Palette::addRainbowStops(rainbow);
        std::vector<QRgb> columns;
        gradientColumns(rainbow.stops(), 256, columns);
        return columns;
    }();
    return table;
}

} // namespace sonarglow
