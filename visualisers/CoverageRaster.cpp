/*
 * Turns polygon outlines into pixel coverage and blends a colour through it. begin() sets the
 * image size, addPolygon() passes its edges through addClippedEdge() to addEdge(), and an edge
 * leaves signed area differences in m_cells rather than finished coverage. The blend calls share
 * pour(), which sums a row's cells from left to right to get the coverage and zeroes them on the
 * way. The row bounds, m_top and m_bottom tell pour() where to look, so they must be updated with
 * the deposits. Hairlines write to the image directly.
 */
#include "visualisers/CoverageRaster.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {

// All four 8-bit channels of a premultiplied pixel times a / 255, two channels per multiplication.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    // Adding t >> 8 and 0x80 before the shift divides by 255 with rounding: 255 * 128 = 32640,
    // plus 127 plus 128 is 32895, and >> 8 gives 128. The factor a must not exceed 255, or a
    // product would spill into the neighbouring channel.
    std::uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// Source-over of a premultiplied colour at coverage c in [0, 1], rounded to the nearest 8-bit value.
inline void blendPixel(QRgb& dst, QRgb src, float c)
{
    // Coverage 0.5 becomes 128, so opaque white contributes 128 and white below keeps 127, which
    // adds up to 255. The plain addition cannot carry between channels as long as both pixels are
    // premultiplied, with no channel above its alpha.
    const std::uint32_t s = byteMul(src, std::uint32_t(c * 255.0f + 0.5f));
    dst = s + byteMul(dst, 255 - qAlpha(s));
}

// A gradient's colour at a pixel: the nearest of its stops to where the pixel's centre projects onto the
// line from `from` (the first stop) to `to` (the last), held at the ends.
class ColourAlong {
public:
    ColourAlong(const QRgb* table, int stops, QPointF from, QPointF to)
        : m_table(table)
        , m_last(std::max(stops - 1, 0))
        , m_from(from)
    {
        // Dividing the direction by the squared length makes the dot product in operator() run
        // from 0 at the first stop to 1 at the last. When both points coincide the factors are 0
        // and the first stop colours everything.
        const double dx = to.x() - from.x();
        const double dy = to.y() - from.y();
        const double length2 = dx * dx + dy * dy;
        m_ux = length2 > 0.0 ? dx / length2 : 0.0;
        m_uy = length2 > 0.0 ? dy / length2 : 0.0;
    }

    QRgb operator()(int x, int y) const
    {
        // For a line from x = 0 to 8 with five stops, pixel 3 has its centre at 3.5, so t =
        // 0.4375, and 1.75 + 0.5 truncates to entry 2. Clamping t first keeps the index inside the
        // table.
        const double t = (x + 0.5 - m_from.x()) * m_ux + (y + 0.5 - m_from.y()) * m_uy;
        return m_table[int(std::clamp(t, 0.0, 1.0) * m_last + 0.5)];
    }

private:
    const QRgb* m_table;
    int m_last;
    QPointF m_from;
    double m_ux = 0.0;
    double m_uy = 0.0;
};

} // namespace

void CoverageRaster::begin(int width, int height, bool antialiased)
{
    m_antialiased = antialiased;
    width = std::max(width, 0);
    height = std::max(height, 0);
    // An edge at x = width deposits into cells width and width + 1, hence the two extra cells per
    // row.
    const std::size_t needed = std::size_t(width + 2) * std::size_t(height);
    // Every blend leaves the cells clear; only shapes that were never blended need clearing.
    if (m_cells.size() < needed)
        m_cells.assign(needed, 0.0f);
    else if (!isEmpty())
        std::fill(m_cells.begin(), m_cells.end(), 0.0f);
    if (m_rowLeft.size() < std::size_t(height)) {
        m_rowLeft.resize(std::size_t(height));
        m_rowRight.resize(std::size_t(height));
    }
    // A row without deposits has its left bound beyond its right one, so min and max take over the
    // first deposit as it is and pour() finds nothing to walk there.
    std::fill(m_rowLeft.begin(), m_rowLeft.begin() + height, width + 2);
    std::fill(m_rowRight.begin(), m_rowRight.begin() + height, -1);
    m_width = width;
    m_height = height;
    m_stride = width + 2;
    m_top = m_height;
    m_bottom = -1;
}

void CoverageRaster::addPolygon(const QPointF* points, int count)
{
    if (count < 3 || m_width < 1 || m_height < 1)
        return;
    // All points are checked before the first edge is added, since a polygon left open halfway
    // would keep its rows' running sums from returning to zero.
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y()))
            return;
    for (int i = 0; i < count; ++i) {
        const QPointF& a = points[i];
        const QPointF& b = points[i + 1 < count ? i + 1 : 0];
        addClippedEdge(a.x(), a.y(), b.x(), b.y());
    }
}

// Parts of an edge left or right of the image only matter for the coverage inside it, which is the same
// as if they ran along the image's side: they are folded onto it.
void CoverageRaster::addClippedEdge(double x0, double y0, double x1, double y1)
{
    if (y0 == y1)
        return;
    const double right = m_width;
    if (x0 >= 0.0 && x0 <= right && x1 >= 0.0 && x1 <= right) {
        addEdge(x0, y0, x1, y1);
        return;
    }
    // The edge is cut at parameters 0, up to two side crossings, and 1. With width 10, an edge
    // from x = -5 to 15 is cut at 0.25 and 0.75: the first quarter runs along x = 0, the middle
    // half slopes across, and the last quarter runs along x = 10.
    double ts[4] = {0.0, 1.0, 1.0, 1.0};
    int n = 1;
    const double dx = x1 - x0;
    for (const double bound : {0.0, right}) {
        if ((x0 < bound) != (x1 < bound) && dx != 0.0) {
            const double t = (bound - x0) / dx;
            if (t > 0.0 && t < 1.0)
                ts[n++] = t;
        }
    }
    if (n == 3 && ts[1] > ts[2])
        std::swap(ts[1], ts[2]);
    ts[n++] = 1.0;
    for (int i = 0; i + 1 < n; ++i) {
        const double ta = ts[i];
        const double tb = ts[i + 1];
        if (tb <= ta)
            continue;
        const double ya = y0 + (y1 - y0) * ta;
        const double yb = y0 + (y1 - y0) * tb;
        double xa = x0 + dx * ta;
        double xb = x0 + dx * tb;
        // The middle decides which side a piece belongs to, because its ends may lie on a side and
        // be off by a rounding error.
        const double mid = (xa + xb) / 2.0;
        if (mid <= 0.0)
            xa = xb = 0.0;
        else if (mid >= right)
            xa = xb = right;
        else {
            xa = std::clamp(xa, 0.0, right);
            xb = std::clamp(xb, 0.0, right);
        }
        addEdge(xa, ya, xb, yb);
    }
}

// Deposits the signed area of one edge (x inside [0, width]) into the cells of the rows it crosses.
void CoverageRaster::addEdge(double x0, double y0, double x1, double y1)
{
    // Edges going down count positive and edges going up negative, so past a shape's far side the
    // two cancel and the sum is back at zero.
    double dir = 1.0;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0;
    }
    if (!(y1 > 0.0) || !(y0 < m_height))
        return;
    const double dxdy = (x1 - x0) / (y1 - y0);
    // An edge too flat for its slope to be a number covers no area worth a deposit.
    if (!std::isfinite(dxdy) || !std::isfinite(x0) || !std::isfinite(x1))
        return;
    double x = x0;
    if (y0 < 0.0) {
        x = std::clamp(x - y0 * dxdy, 0.0, double(m_width));
        y0 = 0.0;
    }
    const int rowEnd = std::min(int(std::ceil(std::min(y1, double(m_height)))), m_height);
    const int rowStart = int(y0);
    m_top = std::min(m_top, rowStart);
    m_bottom = std::max(m_bottom, rowEnd - 1);
    for (int y = rowStart; y < rowEnd; ++y) {
        float* row = m_cells.data() + std::size_t(y) * std::size_t(m_stride);
        const double dy = std::min(double(y + 1), y1) - std::max(double(y), y0);
        const double xNext = std::clamp(x + dxdy * dy, 0.0, double(m_width));
        const double d = dy * dir;
        const double lo = std::min(x, xNext);
        const double hi = std::max(x, xNext);
        const int loCell = int(lo);
        const int hiCell = std::min(int(std::ceil(hi)), m_width + 1);
        m_rowLeft[std::size_t(y)] = std::min(m_rowLeft[std::size_t(y)], loCell);
        // An edge exactly on a column boundary has hiCell equal to loCell but still writes to
        // loCell + 1, so the bound goes one cell further than hiCell.
        m_rowRight[std::size_t(y)] = std::max(m_rowRight[std::size_t(y)], std::min(hiCell + 1, m_width + 1));
        if (hiCell <= loCell + 1) {
            // Inside one cell: the area right of the edge's middle goes to the next cell.
            const double mid = 0.5 * (x + xNext) - loCell;
            // A full-height edge at x = 2.25 puts 0.75 into cell 2 and 0.25 into cell 3, so the
            // running sum is 0.75 in pixel 2 and 1 from pixel 3 on.
            row[loCell] += float(d - d * mid);
            row[loCell + 1] += float(d * mid);
        } else {
            // The edge crosses several cells, and the running sum must follow the area to its
            // right column by column. From x = 0.5 to 2.5 over a full row, s = 0.5, a0 and am are
            // 0.0625, and the deposits 0.0625, 0.4375, 0.4375 and 0.0625 sum to 0.0625, 0.5,
            // 0.9375 and 1.
            const double s = 1.0 / (hi - lo);
            const double loFrac = lo - loCell;
            const double a0 = 0.5 * s * (1.0 - loFrac) * (1.0 - loFrac);
            const double hiFrac = hi - hiCell + 1.0;
            const double am = 0.5 * s * hiFrac * hiFrac;
            row[loCell] += float(d * a0);
            if (hiCell == loCell + 2) {
                row[loCell + 1] += float(d * (1.0 - a0 - am));
            } else {
                const double a1 = s * (1.5 - loFrac);
                row[loCell + 1] += float(d * (a1 - a0));
                for (int c = loCell + 2; c < hiCell - 1; ++c)
                    row[c] += float(d * s);
                const double a2 = a1 + (hiCell - loCell - 3) * s;
                row[hiCell - 1] += float(d * (1.0 - a2 - am));
            }
            row[hiCell] += float(d * am);
        }
        x = xNext;
    }
}

// Along each segment's longer axis every pixel step takes its share of the segment's extent there,
// split across the line between the two pixels whose centres it passes between at the step's centre
// (where the painter looks too, also for a segment that covers only part of the step); neighbouring
// segments share their joint without doubling it.
template<typename ColourAt>
void CoverageRaster::hairline(QImage& image, const QPointF* points, int count, float weight, ColourAt colourAt)
{
    if (!(weight > 0.0f) || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y()))
            return;
    const int width = image.width();
    const int height = image.height();
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const auto paint = [&](int x, int y, float coverage) {
        if (x >= 0 && x < width && y >= 0 && y < height && coverage > 0.5f / 256.0f)
            blendPixel(reinterpret_cast<QRgb*>(bits + y * stride)[x], colourAt(x, y), std::min(coverage, 1.0f));
    };
    for (int i = 0; i + 1 < count; ++i) {
        double x0 = points[i].x();
        double y0 = points[i].y();
        double x1 = points[i + 1].x();
        double y1 = points[i + 1].y();
        // Swapping the axes of steep segments lets one loop walk the longer axis with a slope of
        // at most 1 either way, so consecutive steps leave no gaps.
        const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
        if (steep) {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        if (x0 > x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const double length = x1 - x0;
        if (!(length > 0.0))
            continue;
        const double slope = (y1 - y0) / length;
        const double majorLimit = steep ? height : width;
        const double minorLimit = steep ? width : height;
        if (x1 <= 0.0 || x0 >= majorLimit)
            continue;
        const int first = int(std::floor(std::max(x0, 0.0)));
        const int last = int(std::min(std::ceil(x1), majorLimit)) - 1;
        for (int major = first; major <= last; ++major) {
            const double from = std::max(double(major), x0);
            const double to = std::min(double(major + 1), x1);
            if (to <= from)
                continue;
            // A horizontal line at y = 3.25 gives across = 2.75, so row 2 gets a quarter of the
            // amount and row 3 three quarters.
            const double across = y0 + (major + 0.5 - x0) * slope - 0.5;
            if (!(across > -2.0 && across < minorLimit + 1.0))
                continue;
            const int near = int(std::floor(across));
            const float far = float(across - near);
            // Segments meeting at 4.3 put 0.3 and 0.7 of a step into pixel 4, together one full
            // step.
            const float amount = float(to - from) * weight;
            if (steep) {
                paint(near, major, amount * (1.0f - far));
                paint(near + 1, major, amount * far);
            } else {
                paint(major, near, amount * (1.0f - far));
                paint(major, near + 1, amount * far);
            }
        }
    }
}

void CoverageRaster::drawHairline(QImage& image, const QPointF* points, int count, float width, QRgb premultiplied,
                                  float opacity)
{
    hairline(image, points, count, std::min(width, 1.0f) * std::min(opacity, 1.0f),
             [premultiplied](int, int) { return premultiplied; });
}

void CoverageRaster::drawHairlineAlong(QImage& image, const QPointF* points, int count, float width,
                                       const QRgb* table, int stops, QPointF from, QPointF to, float opacity)
{
    hairline(image, points, count, std::min(width, 1.0f) * std::min(opacity, 1.0f),
             ColourAlong(table, stops, from, to));
}

// Uses up the collected coverage. Even when it cannot paint, at zero opacity or with an image of
// another size or format, it walks the touched rows, because begin() and later shapes count on
// clear cells after a blend.
template<typename ColourAt>
void CoverageRaster::pour(QImage& image, float opacity, ColourAt colourAt)
{
    if (isEmpty())
        return;
    const bool paint = opacity > 0.0f && image.format() == QImage::Format_ARGB32_Premultiplied
        && image.width() == m_width && image.height() == m_height;
    const float scale = std::min(opacity, 1.0f);
    uchar* const bits = paint ? image.bits() : nullptr;
    const qsizetype stride = image.bytesPerLine();
    for (int y = m_top; y <= m_bottom; ++y) {
        float* row = m_cells.data() + std::size_t(y) * std::size_t(m_stride);
        const int left = m_rowLeft[std::size_t(y)];
        const int right = m_rowRight[std::size_t(y)];
        m_rowLeft[std::size_t(y)] = m_width + 2;
        m_rowRight[std::size_t(y)] = -1;
        QRgb* pixels = paint ? reinterpret_cast<QRgb*>(bits + y * stride) : nullptr;
        float sum = 0.0f;
        const int inside = std::min(right, m_width - 1);
        for (int x = left; x <= inside; ++x) {
            const float cell = row[x];
            if (cell != 0.0f) {
                sum += cell;
                row[x] = 0.0f;
            }
            // Most cells lie between shapes: nothing covers them.
            if (std::abs(sum) < 0.5f / 256.0f || !paint)
                continue;
            // The absolute value makes the direction of a polygon irrelevant, and the cap keeps
            // overlapping shapes of the same direction at full coverage instead of adding up.
            float coverage = std::min(std::abs(sum), 1.0f);
            if (!m_antialiased)
                coverage = coverage >= 0.5f ? 1.0f : 0.0f;
            // Opacity comes after the half-coverage test; otherwise a fully covered pixel at
            // opacity 0.3 would be dropped without antialiasing.
            coverage *= scale;
            if (coverage > 0.5f / 256.0f)
                blendPixel(pixels[x], colourAt(x, y), coverage);
        }
        // The two cells past the right edge belong to no pixel but may hold deposits that would
        // leak into a later shape.
        for (int x = std::max(left, m_width); x <= right; ++x)
            row[x] = 0.0f;
    }
    m_top = m_height;
    m_bottom = -1;
}

void CoverageRaster::blend(QImage& image, QRgb premultiplied, float opacity)
{
    pour(image, opacity, [premultiplied](int, int) { return premultiplied; });
}

void CoverageRaster::blendColumns(QImage& image, const QRgb* premultipliedColumns, float opacity)
{
    pour(image, opacity, [premultipliedColumns](int x, int) { return premultipliedColumns[x]; });
}

void CoverageRaster::blendAlong(QImage& image, const QRgb* table, int stops, QPointF from, QPointF to,
                                float opacity)
{
    pour(image, opacity, ColourAlong(table, stops, from, to));
}

} // namespace sonarglow
