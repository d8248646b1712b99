#pragma once

#include "visualisers/Visualiser.h"

#include <vector>

namespace sonarglow {

// The look "lines": evenly spaced hairlines on the midline whose height and whiteness follow a level
// smoothed with separate attack and release rates. Drawn in device pixels without antialiasing.
class LineRenderer final : public Visualiser
{
public:
    void render(const FrameState& frame, const RenderStyle& style, double heightPt, double devicePixelRatio,
                QImage& image) override;

    // Number of columns the block asks for: count below 2 draws one column, more than 512 draws 512.
    static int columnCount(const RenderStyle::Lines& lines);

private:
    std::vector<float> m_levels; // smoothed level per column
};

} // namespace sonarglow
