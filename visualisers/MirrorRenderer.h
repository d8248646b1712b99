#pragma once

#include "visualisers/CoverageRaster.h"
#include "visualisers/Visualiser.h"

#include <QColor>
#include <QPointF>
#include <QRgb>

#include <vector>

namespace sonarglow {

// The look "mirror": rounded bars mirrored about the midline whose half heights follow a damped
// spring, so they overshoot and settle. Drawn in device pixels.
class MirrorRenderer final : public Visualiser
{
public:
    void render(const FrameState& frame, const RenderStyle& style, double heightPt, double devicePixelRatio,
                QImage& image) override;
    void reset() override;

    // Number of columns the block asks for: count below 2 draws one column, more than 512 draws 512.
    static int columnCount(const RenderStyle::Mirror& mirror);

private:
    void updateColours(const RenderStyle& style, int width);
    void traceBar(double x0, double y0, double x1, double y1, double radius);

    std::vector<Spring> m_springs;
    // The bars are filled by area coverage, all in one pass when they cannot overlap: a painter spends
    // most of a frame setting up each small antialiased fill.
    CoverageRaster m_raster;
    std::vector<QPointF> m_bar;     // outline of one bar
    std::vector<QPointF> m_corner;  // a quarter turn as (cos, sin) steps, for the current radius
    double m_cornerRadius = -1.0;
    // The horizontal gradient's colour per pixel column and what it was built from.
    std::vector<QRgb> m_colours;
    int m_coloursWidth = -1;
    QColor m_coloursLeft;
    QColor m_coloursRight;
    bool m_coloursRainbow = false;
};

} // namespace sonarglow
