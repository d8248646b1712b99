#include "visualisers/StrokeOutline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonarglow {

namespace {

double length(QPointF v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

QPointF unit(QPointF v)
{
    const double l = length(v);
    return l > 0.0 ? v / l : QPointF();
}

// The left normal of a direction (a quarter turn).
QPointF normalOf(QPointF t)
{
    return QPointF(-t.y(), t.x());
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

double cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

// How far a mitre or a flattened arc may stray from the true round shape, in pixels.
constexpr double kTolerance = 0.02;

} // namespace

const std::vector<QPointF>& StrokeOutline::build(const QPointF* points, int count, double width, Cap cap)
{
    m_outline.clear();
    m_path.clear();
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y()))
            return m_outline;
        if (m_path.empty() || points[i] != m_path.back())
            m_path.push_back(points[i]);
    }
    const double half = width / 2.0;
    if (m_path.size() < 2 || !(half > 0.0))
        return m_outline;
    if (half != m_half) {
        m_half = half;
        // The chord of an arc step, and a mitre (half / cos(angle / 2) from the vertex), within tolerance.
        m_step = half > kTolerance ? std::min(2.0 * std::acos(1.0 - kTolerance / half), std::numbers::pi / 2.0)
                                   : std::numbers::pi / 2.0;
        const double halfCos = half / (half + kTolerance);
        m_mitreCos = 2.0 * halfCos * halfCos - 1.0;
        const int steps = std::max(int(std::ceil(std::numbers::pi / m_step)), 2);
        m_capArc.clear();
        for (int k = 1; k < steps; ++k)
            m_capArc.emplace_back(std::cos(k * std::numbers::pi / steps), std::sin(k * std::numbers::pi / steps));
    }

    appendSide(false);
    const std::size_t n = m_path.size();
    const QPointF endTangent = unit(m_path[n - 1] - m_path[n - 2]);
    appendCap(m_path[n - 1], endTangent, normalOf(endTangent), cap);
    appendSide(true);
    const QPointF startTangent = unit(m_path[0] - m_path[1]);
    appendCap(m_path[0], startTangent, normalOf(startTangent), cap);
    return m_outline;
}

// The left side of the path walked forwards (or of the reversed path), from its first point's offset to
// its last's. The outer side of a join is an arc round the vertex; the inner side is the point where
// the two offset lines cross when that lies on both segments, else the painter's way round: along the
// first offset to its end, through the vertex, and back out to the second offset.
void StrokeOutline::appendSide(bool reversed)
{
    const double half = m_half;
    const int n = int(m_path.size());
    const auto at = [&](int i) { return reversed ? m_path[std::size_t(n - 1 - i)] : m_path[std::size_t(i)]; };
    QPointF t1 = unit(at(1) - at(0));
    QPointF n1 = normalOf(t1);
    m_outline.push_back(at(0) + n1 * half);
    for (int k = 1; k + 1 < n; ++k) {
        const QPointF vertex = at(k);
        const QPointF t2 = unit(at(k + 1) - vertex);
        const QPointF n2 = normalOf(t2);
        const double turn = cross(t1, t2); // > 0: turning towards the left side, which is then inside
        const double cosine = dot(n1, n2);
        if (cosine >= m_mitreCos) {
            m_outline.push_back(vertex + (n1 + n2) * (half / (1.0 + cosine)));
        } else if (turn > 0.0) {
            // Inside: the offset lines cross at distance half * tan(angle / 2) from the vertex.
            const double back = half * std::sqrt((1.0 - cosine) / (1.0 + cosine));
            const double before = length(vertex - at(k - 1));
            const double after = length(at(k + 1) - vertex);
            if (back <= before && back <= after) {
                m_outline.push_back(vertex + n1 * half + t1 * -back);
            } else {
                m_outline.push_back(vertex + n1 * half);
                m_outline.push_back(vertex);
                m_outline.push_back(vertex + n2 * half);
            }
        } else {
            appendArc(vertex, n1, t1, std::acos(std::clamp(cosine, -1.0, 1.0)));
        }
        t1 = t2;
        n1 = n2;
    }
    m_outline.push_back(at(n - 1) + n1 * half);
}

void StrokeOutline::appendCap(QPointF at, QPointF tangent, QPointF normal, Cap cap)
{
    if (cap == Cap::Square) {
        m_outline.push_back(at + (tangent + normal) * m_half);
        m_outline.push_back(at + (tangent - normal) * m_half);
        return;
    }
    // From the left offset round through the tangent to the right offset; both ends are on the sides.
    for (const QPointF& cs : m_capArc)
        m_outline.push_back(at + (normal * cs.x() + tangent * cs.y()) * m_half);
}

// Points of the arc round `at` from direction `from` turning towards `towards` by `angle`, ends included;
// each step turns the last point by the same small rotation.
void StrokeOutline::appendArc(QPointF at, QPointF from, QPointF towards, double angle)
{
    const int steps = std::max(int(std::ceil(angle / m_step)), 1);
    const double c = std::cos(angle / steps);
    const double s = std::sin(angle / steps);
    double x = 1.0;
    double y = 0.0;
    for (int k = 0; k <= steps; ++k) {
        m_outline.push_back(at + (from * x + towards * y) * m_half);
        const double nx = x * c - y * s;
        y = x * s + y * c;
        x = nx;
    }
}

} // namespace sonarglow
