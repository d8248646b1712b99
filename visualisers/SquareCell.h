#pragma once

#include "app/RenderStyle.h"

#include <QSize>

namespace sonarglow {

// Each look's style fitted into the square cell a tray shows the item in (16 to 64 pixels a side),
// drawn by the look's own rules but never finer than the pixels can show: every bar, column, row or
// strand keeps at least a pixel of its own and a pixel of space beside it. Where the strip's 28 bars do
// not fit so, the cell draws the compact 14, and where those do not fit either, as many as do (the lowest
// bands, as the compact strip does); the column looks, the terrain and the strands draw fewer of their
// columns, rows and strands. The ring is square by nature and keeps its style.
class SquareCell
{
public:
    SquareCell() = delete;

    // Fits the style (its tuning blocks already in place) into a cell of sidePt points at the ratio;
    // compact asks for at most the compact strip's bars. The bars' geometry fills the side exactly, so
    // every look's natural width is the cell's side.
    static void applyTo(RenderStyle& style, double sidePt, double devicePixelRatio, bool compact);

    // The images of a cell: its side in pixels both ways, at least 1.
    static QSize pixelSize(double sidePt, double devicePixelRatio);

    // The bars the strip draws, and the compact strip.
    static constexpr int kStripBars = 28;
    static constexpr int kCompactBars = 14;
};

} // namespace sonarglow
