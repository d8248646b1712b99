#pragma once

#include "visualisers/Visualiser.h"

#include <QBrush>
#include <QColor>
#include <QPainterPath>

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
    void updateBrush(const RenderStyle& style, int width);

    std::vector<Spring> m_springs;
    // Every bar goes into one path, filled once.
    QPainterPath m_bars;
    // The horizontal gradient and what it was built from.
    QBrush m_brush;
    int m_brushWidth = -1;
    QColor m_brushLeft;
    QColor m_brushRight;
    bool m_brushRainbow = false;
};

} // namespace sonarglow
