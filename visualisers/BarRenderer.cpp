/*
 * Rasterises one rounded bar per band, an optional shadow copy and the peak dots into 32-bit
 * premultiplied pixels. render checks its input, refreshes the gradient through rebuildCache and
 * passes a suitable image to drawFrame, which turns the gradient into a table of one colour per
 * row or column, lays the shapes out in points and has fillRoundedRect draw them in pixels. A
 * generation counter ties that table to the gradient, so rebuildCache has to run before drawFrame.
 * Colours given to the blending code must already be premultiplied.
 */
#include "visualisers/BarRenderer.h"

#include "visualisers/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {

// Vertical samples per pixel row where a shape's outline curves or ends inside the row.
constexpr int kSubRows = 8;
// The shadow copy lies this many points below the bars.
constexpr double kShadowOffsetPt = 0.35;

// Each channel of a premultiplied pixel times a / 255, rounded.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    // Two channels share one multiply: 255 * 255 still fits the 16 bits each has. Adding the
    // product's own high byte and 128 before the shift divides by 255 with rounding: 200 * 128 =
    // 25600, plus 100 plus 128 is 25828, and 25828 >> 8 = 100.
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

// Source-over of colour, weighted by alpha (0 to 255), onto dst.
inline void blend(std::uint32_t& dst, std::uint32_t colour, std::uint32_t alpha)
{
    const std::uint32_t src = alpha >= 255 ? colour : byteMul(colour, alpha);
    // Premultiplied input keeps the sum within 255: an opaque colour at alpha 128 leaves the old
    // pixel 127 / 255 of its strength.
    dst = src + byteMul(dst, 255 - (src >> 24));
}

// floor / ceil of a coordinate, limited to [0, limit] before it becomes an int.
inline int floorIn(double v, int limit)
{
    return int(std::floor(std::clamp(v, 0.0, double(limit))));
}

inline int ceilIn(double v, int limit)
{
    return int(std::ceil(std::clamp(v, 0.0, double(limit))));
}

bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

BarRenderer::BarRenderer() = default;

QSize BarRenderer::pixelSize(const RenderStyle& style, double heightPt, double devicePixelRatio) const
{
    return sizeFor(style, heightPt, devicePixelRatio);
}

// Between n bars lie n - 1 gaps: 10 bars of 3 with gaps of 2 and pads of 4 need 30 + 8 + 18 = 56
// points, so 112 goes to pixelExtent at a ratio of 2.
QSize BarRenderer::sizeFor(const RenderStyle& style, double heightPt, double devicePixelRatio)
{
    const double bars = style.barCount;
    const double width = bars * style.barWidth + style.padLeft + style.padRight + (bars - 1.0) * style.gap;
    return QSize(pixelExtent(width * devicePixelRatio, true), pixelExtent(heightPt * devicePixelRatio, true));
}

void BarRenderer::rebuildCache(const RenderStyle& style, double heightPt)
{
    const double naturalWidth = widthPt(style, heightPt);
    const bool current = heightPt == m_gradientHeightPt && style.topColour == m_gradientTop
        && style.bottomColour == m_gradientBottom && style.gradientMode == m_gradientMode
        && style.padTop == m_gradientPadTop && style.padBottom == m_gradientPadBottom
        && (style.gradientMode != 1 || naturalWidth == m_gradientWidthPt);
    if (current)
        return;

    m_gradientHeightPt = heightPt;
    m_gradientTop = style.topColour;
    m_gradientBottom = style.bottomColour;
    m_gradientMode = style.gradientMode;
    m_gradientPadTop = style.padTop;
    m_gradientPadBottom = style.padBottom;
    m_gradientWidthPt = naturalWidth;
    ++m_gradientGeneration;

    if (style.gradientMode == 1) {
        m_gradient = QLinearGradient(QPointF(0.0, 0.0), QPointF(naturalWidth, 0.0));
        Palette::addRainbowStops(m_gradient);
    } else {
        // The ends are fixed to the surface and not to a bar, so a short bar shows just the lower
        // part of the gradient.
        m_gradient = QLinearGradient(QPointF(0.0, style.padTop), QPointF(0.0, heightPt - style.padBottom));
        m_gradient.setColorAt(0.0, style.topColour);
        m_gradient.setColorAt(1.0, style.bottomColour);
    }
}

void BarRenderer::rebuildGradientColours(double devicePixelRatio, QSize imageSize)
{
    if (m_coloursGeneration == m_gradientGeneration && m_coloursRatio == devicePixelRatio
        && m_coloursSize == imageSize)
        return;
    m_coloursGeneration = m_gradientGeneration;
    m_coloursRatio = devicePixelRatio;
    m_coloursSize = imageSize;

    // Let the painter render the gradient once along the axis it varies on, and keep its pixels.
    const bool byColumn = m_gradientMode == 1;
    QImage strip(byColumn ? QSize(imageSize.width(), 1) : QSize(1, imageSize.height()),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and a gradient with translucent colours would be blended
    // over them.
    strip.fill(Qt::transparent);
    {
        QPainter painter(&strip);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.fillRect(
            QRectF(0.0, 0.0, strip.width() / devicePixelRatio, strip.height() / devicePixelRatio),
            m_gradient);
    }
    const int length = byColumn ? strip.width() : strip.height();
    m_gradientColours.resize(length);
    for (int i = 0; i < length; ++i)
        m_gradientColours[i] = byColumn ? strip.pixel(i, 0) : strip.pixel(0, i);
}

void BarRenderer::render(const FrameState& frame, const RenderStyle& style, double heightPt,
                         double devicePixelRatio, QImage& image)
{
    if (!beginFrame(image))
        return;
    // A style or surface that is not a set of real numbers has no picture; it draws nothing.
    const bool drawable = devicePixelRatio > 0.0
        && allFinite({heightPt, devicePixelRatio, style.barWidth, style.gap, style.padLeft, style.padRight,
                      style.padTop, style.padBottom, style.peakRadius, style.peakGap, style.minBarHeight});
    const int n = std::min(style.barCount, bandCountOf(frame));
    if (!drawable || n < 1)
        return;
    rebuildCache(style, heightPt);

    // fillRoundedRect writes raw 32-bit premultiplied pixels, so another format is drawn through
    // m_scratch and converted by the painter.
    if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        drawFrame(frame, style, heightPt, devicePixelRatio, n, image);
        return;
    }
    if (m_scratch.size() != image.size())
        m_scratch = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
    // The scratch image keeps its pixels between frames and would otherwise show the previous
    // bars.
    m_scratch.fill(Qt::transparent);
    drawFrame(frame, style, heightPt, devicePixelRatio, n, m_scratch);
    QPainter painter(&image);
    // Source mode copies transparent pixels too, replacing what the image held instead of blending
    // with it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, m_scratch);
}

void BarRenderer::drawFrame(const FrameState& frame, const RenderStyle& style, double heightPt,
                            double devicePixelRatio, int n, QImage& target)
{
    rebuildGradientColours(devicePixelRatio, target.size());
    // One entry more than the width, because fillRoundedRect clears to - from + 1 entries, which
    // is width + 1 for a full row.
    if (m_edgeWeights.size() <= target.width()) {
        m_edgeWeights.resize(target.width() + 1);
        m_edgeFractions.resize(target.width() + 1);
    }
    if (m_gradientMode == 1 && m_peakColourCount != n) {
        for (int i = 0; i < n; ++i) {
            // Spreads the bars over 0 to 1, ends included: five bars get 0, 0.25, 0.5, 0.75 and 1.
            // A single bar would divide by zero.
            const double t = n == 1 ? 0.0 : double(i) / (n - 1);
            m_rainbowPeakColours[i] = qPremultiply(Palette::rainbowAt(t).lighter(155).rgba());
        }
        m_peakColourCount = n;
    }

    const double opacity = presenceOpacity(style, frame);
    const double baseline = heightPt - style.padBottom;
    // With a height of 30 and pads of 3 and 2 the baseline is 28 and the usable height 25, so a
    // band of 0.4 is 10 high and starts at 18.
    const double usable = baseline - style.padTop;
    const double step = style.barWidth + style.gap;
    m_bars.resize(n);
    for (int i = 0; i < n; ++i) {
        double h = usable * frame.bands[i];
        // Written as a negation so that a NaN band also falls back to the minimum height.
        if (!(h > style.minBarHeight))
            h = style.minBarHeight;
        m_bars[i] = QRectF(style.padLeft + step * i, baseline - h, style.barWidth, h);
    }

    const double s = devicePixelRatio;
    const double radius = style.barWidth / 2.0;
    // A rounded rectangle's radius never exceeds half its side.
    const auto drawBar = [&](const QRectF& bar, double offsetPt, const Paint& paint) {
        fillRoundedRect(target, bar.left() * s, (bar.top() + offsetPt) * s, bar.right() * s,
                        (bar.bottom() + offsetPt) * s, std::min(radius, bar.width() / 2.0) * s,
                        std::min(radius, bar.height() / 2.0) * s, paint, opacity);
    };

    // Shadows are finished before the first bar, so none is painted over a neighbouring bar.
    if (style.shadow) {
        const Paint shadow{qPremultiply(style.shadowColour.rgba())};
        for (const QRectF& bar : m_bars)
            drawBar(bar, kShadowOffsetPt, shadow);
    }

    Paint barPaint;
    if (m_gradientMode == 1)
        barPaint.columns = m_gradientColours.constData();
    else
        barPaint.rows = m_gradientColours.constData();
    for (const QRectF& bar : m_bars)
        drawBar(bar, 0.0, barPaint);

    const Paint peak{qPremultiply(style.peakColour.rgba())};
    for (int i = 0; i < n; ++i) {
        const double peakHeight = usable * frame.peaks[i];
        // The dot needs more than peakGap above the drawn bar: with a bar of 10 and a gap of 1, a
        // peak at 12.5 shows and one at 11 does not.
        if (!(peakHeight > style.peakGap + m_bars[i].height()))
            continue;
        const double centre = style.padLeft + step * i + radius;
        const double bottom = baseline - peakHeight;
        const double r = style.peakRadius;
        fillRoundedRect(target, (centre - r) * s, (bottom - 2.0 * r) * s, (centre + r) * s, bottom * s, r * s,
                        r * s, m_gradientMode == 1 ? Paint{m_rainbowPeakColours[i]} : peak, opacity);
    }
}

// Fills a shape given by fractional pixel edges, clipped to the image. Rows within the straight
// part take a quick path; the others are averaged from sub-rows.
void BarRenderer::fillRoundedRect(QImage& image, double x0, double y0, double x1, double y1, double rx,
                                  double ry, const Paint& paint, double opacity)
{
    if (!allFinite({x0, y0, x1, y1, rx, ry, opacity}) || !(x1 > x0) || !(y1 > y0) || !(opacity > 0.0))
        return;
    rx = std::clamp(rx, 0.0, (x1 - x0) / 2.0);
    ry = std::clamp(ry, 0.0, (y1 - y0) / 2.0);
    const int c0 = floorIn(x0, image.width());
    const int c1 = ceilIn(x1, image.width());
    const int r0 = floorIn(y0, image.height());
    const int r1 = ceilIn(y1, image.height());
    if (c0 >= c1 || r0 >= r1)
        return;

    const double alphaScale = std::min(opacity, 1.0) * 255.0;
    const double bodyTop = y0 + ry;
    const double bodyBottom = y1 - ry;
    // The tables are indexed by image row and column, so they must match the image's height or
    // width; drawFrame builds them from the target's size.
    const auto colourAt = [&paint](int row, int column) {
        return paint.rows ? paint.rows[row] : paint.columns ? paint.columns[column] : paint.colour;
    };
    const auto put = [&](std::uint32_t* line, int row, int column, double coverage) {
        // Rounds to the nearest alpha: coverage 0.25 at opacity 0.8 gives 0.25 * 204 = 51.
        const auto alpha = std::uint32_t(clampFinite(coverage, 0.0, 1.0) * alphaScale + 0.5);
        if (alpha > 0)
            blend(line[column], colourAt(row, column), alpha);
    };

    const auto coverageOf = [x0, x1](int column) {
        return std::min(x1, column + 1.0) - std::max(x0, double(column));
    };
    const auto fullAlpha = std::uint32_t(alphaScale + 0.5);
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();

    for (int row = r0; row < r1; ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(bits + row * stride);
        if (row >= bodyTop && row + 1.0 <= bodyBottom) {
            // Straight sides across the whole row: only the two outer columns can be partly covered.
            put(line, row, c0, coverageOf(c0));
            // A shape within one column has been drawn by the call above; a second blend would
            // make it too strong.
            if (c1 - 1 > c0)
                put(line, row, c1 - 1, coverageOf(c1 - 1));
            if (paint.columns) {
                for (int column = c0 + 1; column < c1 - 1; ++column)
                    blend(line[column], paint.columns[column], fullAlpha);
                continue;
            }
            const std::uint32_t colour = paint.rows ? paint.rows[row] : paint.colour;
            // The colour is the same across the row here, so it is weighted once. keep is 0 just
            // when the result is opaque, and then nothing of the old pixels is needed.
            const std::uint32_t src = byteMul(colour, fullAlpha);
            const std::uint32_t keep = 255 - (src >> 24);
            if (keep == 0) {
                std::fill(line + c0 + 1, line + std::max(c0 + 1, c1 - 1), src);
            } else {
                for (int column = c0 + 1; column < c1 - 1; ++column)
                    line[column] = src + byteMul(line[column], keep);
            }
            continue;
        }
        // The outline curves or ends inside this row: sum the covered spans of thin sub-rows, each
        // weighted by how much of it lies inside the shape's vertical extent.
        double left[kSubRows];
        double right[kSubRows];
        double weight[kSubRows];
        int spans = 0;
        double leftmost = x1;
        double rightmost = x0;
        for (int k = 0; k < kSubRows; ++k) {
            // Clipped to the shape: with y0 at 5.3, the sub-row from 5.25 to 5.375 keeps 0.075 and
            // gets the weight 0.6.
            const double top = std::max(row + double(k) / kSubRows, y0);
            const double bottom = std::min(row + double(k + 1) / kSubRows, y1);
            if (!(bottom > top))
                continue;
            const double y = (top + bottom) / 2.0;
            double d = 0.0;
            // d runs from 0 at the straight part to 1 at the tip. With ry at 0 neither branch
            // applies, as y lies between y0 and y1, so nothing is divided by zero.
            if (y < bodyTop)
                d = (bodyTop - y) / ry;
            else if (y > bodyBottom)
                d = (y - bodyBottom) / ry;
            // The ellipse equation solved for x: rx 4 and d 0.6 give 4 * (1 - 0.8) = 0.8. The max
            // keeps rounding from passing a negative number to sqrt.
            const double inset = rx * (1.0 - std::sqrt(std::max(0.0, 1.0 - d * d)));
            left[spans] = x0 + inset;
            right[spans] = x1 - inset;
            weight[spans] = (bottom - top) * kSubRows;
            leftmost = std::min(leftmost, left[spans]);
            rightmost = std::max(rightmost, right[spans]);
            ++spans;
        }
        // Covered length of column c summed over the sub-rows: every right edge adds and every left
        // edge takes away min(max(x - c, 0), 1), collected per column in one sweep from the right.
        const int from = std::max(c0, floorIn(leftmost, image.width()));
        const int to = std::min(c1, ceilIn(rightmost, image.width()));
        if (from >= to)
            continue;
        double* whole = m_edgeWeights.data();
        double* part = m_edgeFractions.data();
        std::fill(whole, whole + (to - from + 1), 0.0);
        std::fill(part, part + (to - from + 1), 0.0);
        const auto addEdge = [&](double x, double w) {
            x = std::clamp(x, double(from), double(to));
            const int cell = std::min(int(x), to - 1);
            whole[cell - from] += w;
            part[cell - from] += w * (x - cell);
        };
        // A span from 2.3 to 6.6 with weight 1 gives 0.7 to column 2, 1 to columns 3 to 5 and 0.6
        // to column 6; columns left of it get 1 - 1 = 0.
        for (int k = 0; k < spans; ++k) {
            addEdge(right[k], weight[k]);
            addEdge(left[k], -weight[k]);
        }
        double beyond = 0.0;    // edges that lie wholly right of the current column
        for (int column = to - 1; column >= from; --column) {
            put(line, row, column, (beyond + part[column - from]) / kSubRows);
            // Added after the column is drawn: an edge counts in part for its own column and in
            // full for those to its left.
            beyond += whole[column - from];
        }
    }
}

} // namespace sonarglow
