#pragma once

#include <QGradient>
#include <QRgb>

#include <vector>

namespace sonarglow {

// The premultiplied colour the painter gives each pixel column of a linear gradient running from x = 0
// to x = width across an image `width` pixels wide (pad spread beyond its ends), so that the looks that
// fill by coverage colour their pixels exactly as a gradient brush would.
void gradientColumns(const QGradientStops& stops, int width, std::vector<QRgb>& columns);

// The rainbow of Palette::addRainbowStops as rendered over 256 columns, red first.
const std::vector<QRgb>& rainbowColumns();

} // namespace sonarglow
