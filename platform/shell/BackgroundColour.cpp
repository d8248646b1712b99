/*
 * Finds an image's background by counting exact colours, taking the most frequent one and adding
 * up the pixels within tolerance of it. The result is a colour that occurs in the image, not an
 * average.
 */
#include "platform/shell/BackgroundColour.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>

namespace sonarglow {

int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

std::optional<QColor> dominantColour(const QImage& image, const QRect& skip)
{
    if (image.isNull())
        return std::nullopt;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    int total = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (skip.contains(x, y))
                continue;
            // The top byte of an RGB32 pixel carries no colour; forcing it to 0xff keeps equal
            // colours under one key.
            ++counts[line[x] | 0xff000000u];
            ++total;
        }
    }
    if (total == 0)
        return std::nullopt;
    // The most common colour, and with it every colour near enough to it.
    const auto common = std::max_element(counts.constKeyValueBegin(), counts.constKeyValueEnd(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const QRgb colour = (*common).first;
    int near = 0;
    for (auto it = counts.constKeyValueBegin(); it != counts.constKeyValueEnd(); ++it) {
        if (colourDistance((*it).first, colour) <= backgroundTolerance)
            near += (*it).second;
    }
    // Doubling avoids the rounding of total / 2: 50 of 100 pixels suffice, 50 of 101 do not.
    if (2 * near < total)
        return std::nullopt;
    return QColor::fromRgb(colour);
}

} // namespace sonarglow
