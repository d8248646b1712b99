#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <optional>

namespace sonarglow {

// How far a colour may stray from a background and still count as that background (0..255, per
// channel): enough for a gentle gradient, too little for the dark boxes of a dark panel's pager.
constexpr int backgroundTolerance = 12;

// The largest of the channel differences of two colours.
int colourDistance(QRgb a, QRgb b);

// The colour that at least half the pixels of the image show, within the tolerance, leaving out those
// inside `skip` (the item's own pixels); none for an image with nothing left or without such a colour.
std::optional<QColor> dominantColour(const QImage& image, const QRect& skip = {});

} // namespace sonarglow
