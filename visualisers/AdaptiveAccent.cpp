/*
 * Chooses an accent that reads over a background: over() weighs contrastRatio(), which compares
 * relativeLuminance() of both colours after their channels are made linear.
 */
#include "visualisers/AdaptiveAccent.h"

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {

// One sRGB channel in [0, 1] on the linear light scale.
double linearChannel(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double AdaptiveAccent::relativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF())
        + 0.0722 * linearChannel(rgb.blueF());
}

double AdaptiveAccent::contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor AdaptiveAccent::over(const QColor& textColour, const std::optional<QColor>& background)
{
    if (!background || !background->isValid())
        return textColour;
    if (textColour.isValid() && contrastRatio(textColour, *background) >= kLeastContrast)
        return textColour;
    // Near the 0.18 limit both choices contrast about equally: white gives 1.05 / 0.23 = 4.57 and
    // black 0.23 / 0.05 = 4.6, so either one clears kLeastContrast.
    return relativeLuminance(*background) < kDarkBelow ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace sonarglow
