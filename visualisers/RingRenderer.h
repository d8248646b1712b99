#pragma once

#include "visualisers/CoverageRaster.h"
#include "visualisers/StrokeOutline.h"
#include "visualisers/Visualiser.h"

#include <QPointF>

#include <vector>

namespace sonarglow {

// The look "ring": a closed radial curve round the centre whose radius follows spring-smoothed band
// levels (lowest band at the top, highest at the bottom, mirrored left and right), filled with a dark
// core and traced by four offset coloured copies and a white outline. Its surface is square.
class RingRenderer final : public Visualiser
{
public:
    double widthPt(const RenderStyle& style, double heightPt) const override;
    void render(const FrameState& frame, const RenderStyle& style, double heightPt, double devicePixelRatio,
                QImage& image) override;
    void reset() override;

    // Number of segments the block asks for, in [12, 1024].
    static int segmentCount(const RenderStyle::Ring& ring);

    // The radii of the curve in pixels for an image of this size: `base` at silence, `reach` for a
    // full-scale level, both scaled down together when the largest curve would not fit.
    struct Radii
    {
        double base = 0.0;
        double reach = 0.0;
        double offset = 0.0;    // distance of the coloured copies from the centre
        double lineWidth = 1.0; // outline pen width
    };
    static Radii radiiFor(const RenderStyle::Ring& ring, int width, int height, double devicePixelRatio);

private:
    void tracePoints(double cx, double cy, double base, double reach);

    std::vector<Spring> m_springs;
    std::vector<QPointF> m_points;    // one per segment and one that closes the curve
    std::vector<QPointF> m_direction; // unit vector of each segment's angle, for the current count
    // The core and the outlines wider than a pixel are filled by area coverage, thinner outlines drawn
    // as hairlines: a painter spends several milliseconds on five antialiased strokes of a thousand joins.
    CoverageRaster m_raster;
    StrokeOutline m_outline;
};

} // namespace sonarglow
