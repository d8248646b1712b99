#include "visualisers/SquareCell.h"

#include "analysis/FrameState.h"
#include "visualisers/Looks.h"
#include "visualisers/TuningBounds.h"

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {

int sidePixels(double sidePt, double ratio)
{
    const double side = sidePt * ratio;
    if (!(side >= 1.0))
        return 1;
    return int(std::min(std::round(side), double(Visualiser::kMaxPixelExtent)));
}

// The bars on whole pixels: as many as fit at a pixel each with a pixel between them (the compact form
// first), then as wide as the room allows with gaps half as wide, centred on the cell.
void fitBars(RenderStyle& style, int side, double ratio, bool compact)
{
    // A pixel of space at each end at least; what the bars leave over is shared out between the ends.
    const int room = std::max(1, side - 2);
    const auto fits = [room](int bars, int bar, int gap) { return bars * bar + (bars - 1) * gap <= room; };

    int bars = std::max(1, (room + 1) / 2);
    for (const int wanted : {compact ? SquareCell::kCompactBars : SquareCell::kStripBars, SquareCell::kCompactBars}) {
        if (fits(wanted, 1, 1)) {
            bars = wanted;
            break;
        }
    }
    int bar = 1;
    while (fits(bars, bar + 1, std::max(1, (bar + 1) / 2)))
        ++bar;
    const int gap = std::max(1, bar / 2);
    const int used = bars * bar + (bars - 1) * gap;
    const int left = std::max(0, (side - used) / 2);

    style.barCount = bars;
    style.barWidth = bar / ratio;
    style.gap = gap / ratio;
    style.padLeft = left / ratio;
    style.padRight = (side - used - left) / ratio;

    // The strip's vertical proportions (its 24-point bar), with the baseline on a pixel edge.
    const double scale = side / 24.0;
    style.padTop = std::round(3.0 * scale) / ratio;
    style.padBottom = std::round(3.5 * scale) / ratio;
    style.minBarHeight = std::max(1.0, std::round(2.0 * scale)) / ratio;
    style.peakGap = std::max(1.0, 1.5 * scale) / ratio;
    style.peakRadius = style.barWidth / 2.0;
}

// Columns of the lines or mirror look that keep `space` pixels free beside each mark `width` wide across
// the cell's side, less the pitches the look leaves free at its ends; at most the tuned count.
int fittingColumns(int tuned, double side, double width, double space, int slotsBeyond)
{
    if (tuned < 2)
        return tuned;
    const int fit = std::max(1, int(std::floor(side / (width + space))) - slotsBeyond);
    return std::min(tuned, fit);
}

// The terrain's rows far enough apart at the front to be told apart, its column lines four pixels apart
// across the nearest row, and its lines a pixel wide.
void fitTerrain(RenderStyle::Ridge& ridge, int side, double ratio)
{
    const RenderStyle::Ridge bounded = Looks::bounded(ridge);
    constexpr double kLeastRowSpacing = 3.0;
    const double span = (bounded.baseline - bounded.horizon) * side;
    if (bounded.depth > 0.0 && span > kLeastRowSpacing) {
        // The two nearest rows' rest lines lie span * a / (1 + a) apart, a = depth / (rows - 1).
        const double q = kLeastRowSpacing / span;
        const int rows = 1 + std::max(1, int(std::floor(bounded.depth * (1.0 - q) / q)));
        ridge.rows = std::min(ridge.rows, rows);
    }
    // Farther back the perspective packs the rows closer still: a row for every three pixels of the
    // side keeps the front ones apart and lets the rest fade into the horizon.
    ridge.rows = std::min(ridge.rows, std::max(2, side / 3));
    if (ridge.columnStride >= 1) {
        const int segments = (FrameState::kDefaultBands - 1) * std::max(1, ridge.subdivision);
        const double near = std::max(bounded.nearWidth * side, 1.0);
        const int stride = int(std::ceil(4.0 * segments / near));
        ridge.columnStride = std::max(ridge.columnStride, stride);
    }
    ridge.lineWidthPt = std::max(ridge.lineWidthPt, 1.0 / ratio);
}

} // namespace

QSize SquareCell::pixelSize(double sidePt, double devicePixelRatio)
{
    const int side = sidePixels(sidePt, tuning::pixelRatio(devicePixelRatio));
    return QSize(side, side);
}

void SquareCell::applyTo(RenderStyle& style, double sidePt, double devicePixelRatio, bool compact)
{
    if (!(sidePt > 0.0) || !std::isfinite(sidePt))
        return;
    const double ratio = tuning::pixelRatio(devicePixelRatio);
    const int side = sidePixels(sidePt, ratio);
    fitBars(style, side, ratio, compact);

    // A hairline holds a pixel of space beside it (its columns sit on whole pixels, one pitch free at
    // each end); an antialiased bar two, since it may straddle a pixel edge.
    const RenderStyle::Lines lines = Looks::bounded(style.lines);
    style.lines.count = fittingColumns(style.lines.count, side, std::max(lines.widthPt * ratio, 1.0), 1.0, 1);
    const RenderStyle::Mirror mirror = Looks::bounded(style.mirror);
    style.mirror.count = fittingColumns(style.mirror.count, side, std::max(mirror.widthPt * ratio, 1.0), 2.0, 0);

    fitTerrain(style.ridge, side, ratio);

    // A strand every four pixels of the side, each at least two pixels thick: the ribbons are drawn
    // without antialiasing, and a thinner one breaks up into dots where it climbs steeply.
    style.strands.count = std::clamp(side / 4, 1, std::max(style.strands.count, 1));
    style.strands.thicknessPt = std::max(style.strands.thicknessPt, 2.0 / ratio);
}

} // namespace sonarglow
