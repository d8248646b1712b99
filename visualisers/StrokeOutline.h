#pragma once

#include <QPointF>

#include <vector>

namespace sonarglow {

// The outline of a polyline stroked with a solid pen: round joins, square or round caps, as one
// polygon to fill with the nonzero rule (the shape the painter's own stroker fills). A join whose mitre
// lies within 0.02 px of its round arc is mitred; the arcs of wider joins and of round caps are
// flattened to within 0.02 px. A polyline without two distinct points has no outline, as with the
// painter. The point arrays are kept from call to call.
class StrokeOutline
{
public:
    enum class Cap { Square, Round };

    const std::vector<QPointF>& build(const QPointF* points, int count, double width, Cap cap);

private:
    void appendSide(bool reversed);
    void appendCap(QPointF at, QPointF tangent, QPointF normal, Cap cap);
    void appendArc(QPointF at, QPointF from, QPointF towards, double angle);

    double m_half = 0.0;       // half the pen width
    double m_step = 0.0;       // angle of one flattened arc step
    double m_mitreCos = 1.0;   // joins turning less (a greater cosine) are mitred
    std::vector<QPointF> m_capArc; // the round cap's inner points as (cos, sin) pairs

    std::vector<QPointF> m_path;    // the polyline without repeated points
    std::vector<QPointF> m_outline;
};

} // namespace sonarglow
