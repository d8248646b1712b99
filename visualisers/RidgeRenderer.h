#pragma once

#include "visualisers/Visualiser.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPointF>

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
    void updatePens(int rows, double lineWidth, double depth, double penLimit, bool rainbow);
    void updateTint(const RenderStyle& style, int width);

    float m_history[kHistoryRows][FrameState::kMaxBands] = {};
    int m_head = 0;         // newest row
    int m_filled = 0;       // rows written so far, up to kHistoryRows
    int m_pushCounter = 0;  // new frames counted towards the push interval
    std::uint32_t m_lastSeq = 0;
    int m_lastBandCount = 0;

    std::vector<QPointF> m_points; // the points of every visible row, nearest row first
    std::vector<QPointF> m_column; // one column line, near to far

    // Pens of the rows, nearest first, and what they were made for.
    std::vector<QPen> m_rowPens;
    QPen m_columnPen;
    int m_penRows = -1;
    double m_penLineWidth = -1.0;
    double m_penDepth = 0.0;
    double m_penLimit = 0.0;
    bool m_penRainbow = false;

    // The tint gradient and what it was built from.
    QBrush m_tint;
    int m_tintWidth = -1;
    QColor m_tintLeft;
    QColor m_tintRight;
};

} // namespace sonarglow
