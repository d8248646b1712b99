#pragma once

#include "visualisers/CoverageRaster.h"
#include "visualisers/StrokeOutline.h"
#include "visualisers/Visualiser.h"

#include <QColor>
#include <QPointF>
#include <QRgb>

#include <cstdint>
#include <vector>

namespace sonarglow {

// The look "ridge", shown as "Terrain": every new frame adds a row of band levels at the front and the
// older rows recede in perspective towards a horizon, fading, each drawn as a Catmull-Rom curve, with
// optional column lines joining the rows and the white drawing tinted by the colour preset.
class RidgeRenderer final : public Visualiser
{
public:
    static constexpr int kHistoryRows = 96;

    void render(const FrameState& frame, const RenderStyle& style, double heightPt, double devicePixelRatio,
                QImage& image) override;
    // Forgets the rows; the band count last seen stays.
    void reset() override;
    // Counts the frame towards the push interval and, when it is due, adds its bands as the newest row.
    // A frame with another band count first clears the history.
    void pushRow(const FrameState& frame, const RenderStyle& style);

private:
    void updateTint(const RenderStyle& style, int width);
    void tint(QImage& image) const;

    float m_history[kHistoryRows][FrameState::kMaxBands] = {};
    int m_head = 0;         // newest row
    int m_filled = 0;       // rows written so far, up to kHistoryRows
    int m_pushCounter = 0;  // new frames counted towards the push interval
    std::uint32_t m_lastSeq = 0;
    int m_lastBandCount = 0;

    std::vector<QPointF> m_points; // the points of every visible row, nearest row first
    std::vector<QPointF> m_column; // one column line, near to far

    // The lines are drawn as hairlines and filled outlines of our own: a painter spends most of a frame
    // on a hundred antialiased strokes, hands their blending to a thread pool and allocates for it.
    CoverageRaster m_raster;
    StrokeOutline m_outline;

    // The tint gradient's colour per pixel column, as the painter renders the gradient, and what it was
    // built from.
    std::vector<QRgb> m_tint;
    int m_tintWidth = -1;
    QColor m_tintLeft;
    QColor m_tintRight;
};

} // namespace sonarglow
