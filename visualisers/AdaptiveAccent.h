#pragma once

#include <QColor>

#include <optional>

namespace sonarglow {

// The accent of the adaptive looks: the colour of the text a bar would show over its own background, so
// the picture stands out wherever the item is drawn. Pure functions over sRGB colours; alpha is ignored.
class AdaptiveAccent
{
public:
    AdaptiveAccent() = delete;

    // Least contrast ratio at which the palette's text colour still reads over a background.
    static constexpr double kLeastContrast = 3.0;
    // A background darker than this relative luminance takes a white accent, a lighter one black.
    static constexpr double kDarkBelow = 0.18;

    // Relative luminance of an sRGB colour: 0 for black, 1 for white.
    static double relativeLuminance(const QColor& colour);
    // (lighter + 0.05) / (darker + 0.05), from 1 (the same luminance) to 21 (black against white).
    static double contrastRatio(const QColor& a, const QColor& b);
    // The text colour where nothing is known of the background or where it contrasts enough with it;
    // otherwise white over a dark background and black over a light one.
    static QColor over(const QColor& textColour, const std::optional<QColor>& background);
};

} // namespace sonarglow
