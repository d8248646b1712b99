/*
 * Keeps recent band levels in a ring buffer and draws them as a receding stack of curves. A render
 * with a new sequence number offers its frame to pushRow, then the points of the visible rows are
 * projected into one array, which both the row lines and the column lines read. Rows are painted
 * far to near and the columns over them. Without the rainbow the drawing is done in white and
 * coloured in a final pass, so that pass has to stay last.
 */
#include "visualisers/RidgeRenderer.h"

#include "visualisers/GradientColours.h"
#include "visualisers/Looks.h"
#include "visualisers/Palette.h"
#include "visualisers/TuningBounds.h"

#include <QImage>

#include <cmath>
#include <cstring>

namespace sonarglow {

namespace {

// Depth of visible row r among `visible` rows: 0 for the newest, 1 for the oldest.
double rowDepth(int r, int visible)
{
    // A single row has no depth range; the test also avoids dividing by zero.
    return visible < 2 ? 0.0 : double(r) / (visible - 1);
}

} // namespace

void RidgeRenderer::reset()
{
    std::memset(m_history, 0, sizeof m_history);
    m_head = 0;
    m_filled = 0;
    m_pushCounter = 0;
    m_lastSeq = 0;
}

void RidgeRenderer::pushRow(const FrameState& frame, const RenderStyle& style)
{
    // Stored rows carry no band count of their own, so rows of the old count would be misread with
    // the new one.
    if (frame.bandCount != m_lastBandCount) {
        reset();
        m_lastBandCount = frame.bandCount;
    }
    // With an interval of 3, two new frames are only counted and the third is stored. An interval
    // below 1 acts as 1.
    if (++m_pushCounter < std::max(style.ridge.pushInterval, 1))
        return;
    m_pushCounter = 0;
    m_head = (m_head + 1) % kHistoryRows;
    const int bands = std::clamp(frame.bandCount, 1, FrameState::kMaxBands);
    for (int i = 0; i < bands; ++i)
        m_history[m_head][i] = tuning::level(frame.bands[i]);
    // Taking the minimum before adding makes the count stop at the buffer size: 96 becomes 95 + 1
    // = 96.
    m_filled = std::min(m_filled, kHistoryRows - 1) + 1;
}

void RidgeRenderer::updateTint(const RenderStyle& style, int width)
{
    // The column colours depend only on the width and the two colours, so they are rebuilt just
    // when one of these changes.
    if (width == m_tintWidth && style.bottomColour == m_tintLeft && style.topColour == m_tintRight)
        return;
    gradientColumns({{0.0, style.bottomColour}, {1.0, style.topColour}}, width, m_tint);
    m_tintWidth = width;
    m_tintLeft = style.bottomColour;
    m_tintRight = style.topColour;
}

// Source-in with the tint: every pixel keeps its coverage and takes the tint's colour at its column.
void RidgeRenderer::tint(QImage& image) const
{
    // Limits the loop to the columns that both the image and the tint table have.
    const int width = std::min(image.width(), int(m_tint.size()));
    uchar* const bits = image.bits();
    for (int y = 0; y < image.height(); ++y) {
        QRgb* pixels = reinterpret_cast<QRgb*>(bits + y * image.bytesPerLine());
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = qAlpha(pixels[x]);
            if (a == 0)
                continue;
            const QRgb t = m_tint[std::size_t(x)];
            // Integer product with rounding: channel 200 at coverage 128 gives (25600 + 127) / 255
            // = 100. The tint's own alpha is scaled too, so a translucent preset colour stays
            // translucent.
            const auto scaled = [a](std::uint32_t channel) { return (channel * a + 127) / 255; };
            pixels[x] = qRgba(int(scaled(qRed(t))), int(scaled(qGreen(t))), int(scaled(qBlue(t))), int(scaled(qAlpha(t))));
        }
    }
}

void RidgeRenderer::render(const FrameState& frame, const RenderStyle& style, double heightPt,
                           double devicePixelRatio, QImage& image)
{
    Q_UNUSED(heightPt);
    if (image.isNull())
        return;
    // Drawing the same frame again, for instance at another size, must not add a second row.
    if (frame.seq != m_lastSeq) {
        pushRow(frame, style);
        // Set after pushRow, because a changed band count makes pushRow call reset, which zeroes
        // m_lastSeq.
        m_lastSeq = frame.seq;
    }
    beginCoverageFrame(image);
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return;

    const RenderStyle::Ridge defaults;
    const RenderStyle::Ridge ridge = Looks::bounded(style.ridge);
    const double w = width;
    const double h = height;
    const double ratio = tuning::pixelRatio(devicePixelRatio);
    const bool rainbow = style.gradientMode == 1;

    const int rows = std::clamp(ridge.rows, 1, kHistoryRows);
    const int bands = std::clamp(frame.bandCount, 1, FrameState::kMaxBands);
    // More than two points per pixel of width cannot show, so the subdivision stops there.
    const int segmentLimit = std::max(bands - 1, std::min(2 * width, 4096));
    // For 64 bands and a width of 400 the limit is 800 segments, so the subdivision is at most 800
    // / 63 = 12. A single band has no intervals to divide and yields one point.
    const int subdivision = bands > 1 ? std::clamp(ridge.subdivision, 1, std::max(segmentLimit / (bands - 1), 1)) : 1;
    const int segments = (bands - 1) * subdivision;
    const int points = segments + 1;
    // At least one row is drawn even before any was stored; it then reads the zeroed history and
    // shows a flat line.
    const int visible = std::min(std::max(m_filled, 1), rows);

    // The stored fields come bounded by the catalogue; those never stored are held here the same way:
    // the fractions of the image stay within a few image sizes, beyond which nothing more shows.
    const double depth = ridge.depth;
    const double nearWidth = tuning::bounded(ridge.nearWidth, -8.0, 8.0, defaults.nearWidth);
    const double skew = tuning::bounded(ridge.skew, -8.0, 8.0, defaults.skew);
    const double horizon = tuning::bounded(ridge.horizon, -8.0, 8.0, defaults.horizon) * h;
    const double baseline = tuning::bounded(ridge.baseline, -8.0, 8.0, defaults.baseline) * h;
    const double amplitude = ridge.amplitude * h;
    const double fade = tuning::bounded(ridge.fadeExponent, 0.0, 1e6, defaults.fadeExponent);
    const double lineWidth = ridge.lineWidthPt * ratio;
    // A line wider than the whole image already covers it.
    const double penLimit = 4.0 * (w + h);
    const double columnOpacity = tuning::bounded(ridge.columnOpacity, -1e6, 1e6, defaults.columnOpacity);

    if (!rainbow)
        updateTint(style, width);

    // Centre the whole terrain: the outermost left and right ends over all visible rows.
    double leftmost = 0.0;
    double rightmost = 0.0;
    // The extent has to be known before any point is placed, hence a separate pass with the same
    // half width and shift as the projection below.
    for (int r = 0; r < visible; ++r) {
        const double t = rowDepth(r, visible);
        const double half = w / 2.0 * nearWidth / (1.0 + depth * t);
        const double shift = (t - 0.5) * skew * w;
        const double left = w / 2.0 - half + shift;
        const double right = w / 2.0 + half + shift;
        leftmost = r == 0 ? left : std::min(leftmost, left);
        rightmost = r == 0 ? right : std::max(rightmost, right);
    }
    // With w = 100, nearWidth = 1, depth = 1 and skew = 0.2, two rows span -10 to 90 and 35 to 85.
    // The extent is -10 to 90, so everything moves right by 50 - 40 = 10.
    const double centring = w / 2.0 - (leftmost + rightmost) / 2.0;

    m_points.resize(std::size_t(visible) * std::size_t(points));
    for (int r = 0; r < visible; ++r) {
        const double t = rowDepth(r, visible);
        const double perspective = 1.0 / (1.0 + depth * t);
        const double half = w / 2.0 * nearWidth * perspective;
        const double x0 = w / 2.0 + centring + (t - 0.5) * skew * w;
        // C++ remainders can be negative, so the size is added before the second modulo: head 2
        // and r = 5 give -3, then slot 93.
        const float* row = m_history[((m_head - r) % kHistoryRows + kHistoryRows) % kHistoryRows];
        // Indices past either end repeat the edge band, which gives the first and last intervals
        // the outer neighbours the curve needs.
        const auto at = [row, bands](int j) { return row[std::clamp(j, 0, bands - 1)]; };
        QPointF* out = m_points.data() + std::size_t(r) * std::size_t(points);
        for (int j = 0; j < points; ++j) {
            const double u = segments > 0 ? double(j) / segments : 0.0;
            const float q = float(bands - 1) * float(u);
            const int i = int(std::floor(q));
            const float f = q - float(i);
            const float p0 = at(i - 1);
            const float p1 = at(i);
            const float p2 = at(i + 1);
            const float p3 = at(i + 2);
            // The curve passes exactly through p1 at f = 0 and p2 at f = 1, but it may overshoot
            // the stored levels in between.
            const float v = 0.5f
                * (2.0f * p1 + (p2 - p0) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * f * f
                   + (3.0f * p1 - p0 - 3.0f * p2 + p3) * f * f * f);
            // The same perspective factor shrinks the distance to the horizon and the amplitude.
            // At silence the nearest row lies on the baseline; with depth 1 the oldest lies
            // halfway to the horizon and its peaks are half as high.
            out[j] = QPointF(x0 + half * (2.0 * u - 1.0),
                             horizon + perspective * (baseline - horizon - amplitude * v));
        }
    }

    const double presence = presenceOpacity(style, frame);
    m_raster.begin(width, height, ridge.antialias);

    // Far to near, so nearer rows cover farther ones.
    for (int r = visible - 1; r >= 0; --r) {
        const double t = rowDepth(r, visible);
        const double pen = std::min(std::max(lineWidth / (1.0 + depth * t), 0.5), penLimit);
        const QPointF* row = m_points.data() + std::size_t(r) * std::size_t(points);
        const QRgb colour = rainbow ? Palette::rainbowAt(t).rgb() : qRgb(255, 255, 255);
        // The floor of 0.06 keeps the oldest row faintly visible, since 1 - t is 0 there. A fade
        // exponent of 0 gives 1 for each row and so turns the fading off.
        const float opacity = float(std::clamp(presence * std::max(std::pow(1.0 - t, fade), 0.06), 0.0, 1.0));
        // Lines up to a pixel wide are hairlines, as the painter draws them; wider ones filled outlines.
        if (pen <= 1.0) {
            m_raster.drawHairline(image, row, points, float(pen), colour, opacity);
        } else {
            const std::vector<QPointF>& outline = m_outline.build(row, points, pen, StrokeOutline::Cap::Round);
            m_raster.addPolygon(outline.data(), int(outline.size()));
            m_raster.blend(image, colour, opacity);
        }
    }

    if (ridge.columnStride >= 1 && visible > 1) {
        const float opacity = float(std::clamp(presence * columnOpacity, 0.0, 1.0));
        const double pen = std::min(std::max(lineWidth * 0.7, 0.4), penLimit);
        m_column.resize(std::size_t(visible));
        // The index is 64 bits wide because adding a very large stride could overflow an int.
        for (std::int64_t j = 0; j <= segments; j += ridge.columnStride) {
            for (int r = 0; r < visible; ++r)
                m_column[std::size_t(r)] = m_points[std::size_t(r) * std::size_t(points) + std::size_t(j)];
            const std::vector<QRgb>& table = rainbowColumns();
            if (pen <= 1.0) {
                // The front of the column is its nearest point and the back its farthest, so the
                // colours run along the depth as they do for the rows.
                if (rainbow)
                    m_raster.drawHairlineAlong(image, m_column.data(), visible, float(pen), table.data(),
                                               int(table.size()), m_column.front(), m_column.back(), opacity);
                else
                    m_raster.drawHairline(image, m_column.data(), visible, float(pen), qRgb(255, 255, 255), opacity);
                continue;
            }
            const std::vector<QPointF>& outline = m_outline.build(m_column.data(), visible, pen, StrokeOutline::Cap::Round);
            m_raster.addPolygon(outline.data(), int(outline.size()));
            if (rainbow)
                m_raster.blendAlong(image, table.data(), int(table.size()), m_column.front(), m_column.back(), opacity);
            else
                m_raster.blend(image, qRgb(255, 255, 255), opacity);
        }
    }

    // Works on the finished white drawing, whose alpha holds the accumulated coverage. Rainbow
    // lines already have their own colours and would lose them here.
    if (!rainbow)
        tint(image);
}

} // namespace sonarglow
