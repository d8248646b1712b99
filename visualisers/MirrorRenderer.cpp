#include "visualisers/MirrorRenderer.h"

#include "visualisers/GradientColours.h"
#include "visualisers/Looks.h"
#include "visualisers/Palette.h"
#include "visualisers/TuningBounds.h"

#include <QImage>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonarglow {

int MirrorRenderer::columnCount(const RenderStyle::Mirror& mirror)
{
    return mirror.count < 2 ? 1 : std::min(mirror.count, 512);
}

void MirrorRenderer::reset()
{
    for (Spring& spring : m_springs)
        spring = Spring();
}

void MirrorRenderer::updateColours(const RenderStyle& style, int width)
{
    const bool rainbow = style.gradientMode == 1;
    if (width == m_coloursWidth && rainbow == m_coloursRainbow
        && (rainbow || (style.bottomColour == m_coloursLeft && style.topColour == m_coloursRight)))
        return;
    QLinearGradient gradient;
    if (rainbow) {
        Palette::addRainbowStops(gradient);
    } else {
        gradient.setColorAt(0.0, style.bottomColour);
        gradient.setColorAt(1.0, style.topColour);
    }
    gradientColumns(gradient.stops(), width, m_colours);
    m_coloursWidth = width;
    m_coloursRainbow = rainbow;
    m_coloursLeft = style.bottomColour;
    m_coloursRight = style.topColour;
}

// The rounded rectangle as the painter shapes it: corner radii of at most half the width and half the
// height, each corner flattened to within 0.02 px.
void MirrorRenderer::traceBar(double x0, double y0, double x1, double y1, double radius)
{
    const double rx = std::min(radius, (x1 - x0) / 2.0);
    const double ry = std::min(radius, (y1 - y0) / 2.0);
    const double r = std::max(rx, ry);
    if (r != m_cornerRadius) {
        const double step = r > 0.02 ? 2.0 * std::acos(1.0 - 0.02 / r) : std::numbers::pi / 2.0;
        const int steps = std::clamp(int(std::ceil(std::numbers::pi / 2.0 / step)), 1, 64);
        m_corner.clear();
        for (int k = 0; k <= steps; ++k) {
            const double a = k * std::numbers::pi / 2.0 / steps;
            m_corner.emplace_back(std::cos(a), std::sin(a));
        }
        m_cornerRadius = r;
    }
    m_bar.clear();
    for (const QPointF& cs : m_corner) // top left, from the left side to the top
        m_bar.emplace_back(x0 + rx - rx * cs.x(), y0 + ry - ry * cs.y());
    for (const QPointF& cs : m_corner) // top right, from the top to the right side
        m_bar.emplace_back(x1 - rx + rx * cs.y(), y0 + ry - ry * cs.x());
    for (const QPointF& cs : m_corner) // bottom right
        m_bar.emplace_back(x1 - rx + rx * cs.x(), y1 - ry + ry * cs.y());
    for (const QPointF& cs : m_corner) // bottom left
        m_bar.emplace_back(x0 + rx - rx * cs.y(), y1 - ry + ry * cs.x());
}

void MirrorRenderer::render(const FrameState& frame, const RenderStyle& style, double heightPt,
                            double devicePixelRatio, QImage& image)
{
    Q_UNUSED(heightPt);
    if (!beginCoverageFrame(image))
        return;
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return;

    const RenderStyle::Mirror mirror = Looks::bounded(style.mirror);
    const int columns = columnCount(mirror);
    if (m_springs.size() != std::size_t(columns))
        m_springs.assign(std::size_t(columns), Spring());

    const double ratio = tuning::pixelRatio(devicePixelRatio);
    const double w = width;
    const double h = height;
    const float stiffness = float(mirror.stiffness);
    const float damping = float(mirror.damping);
    const double minHalf = mirror.minHalfPt * ratio;
    // Bars many times wider than the image only change off the image.
    const double barWidth = std::min(std::max(mirror.widthPt * ratio, 1.0), 4.0 * (w + h));

    const double midline = h / 2.0;
    const double amplitude = h / 2.0 * (1.0 - mirror.verticalInset);
    const double radius = barWidth / 2.0;
    const double pitch = w / columns;
    // A bar whose rounded ends lie beyond the image looks the same at any greater height.
    const double tallest = midline + radius + 1.0;

    updateColours(style, width);
    const float opacity = float(presenceOpacity(style, frame));
    m_raster.begin(width, height);

    // Bars that cannot overlap are poured in one pass; overlapping bars one by one, so that each covers
    // the ones before it as a separate bar would.
    const bool together = barWidth <= pitch;
    for (int i = 0; i < columns; ++i) {
        const double t = columns >= 2 ? double(i) / (columns - 1) : 0.0;
        Spring& spring = m_springs[std::size_t(i)];
        spring.step(tuning::level(sampleBands(frame, t)), stiffness, damping);
        const double half = std::min(std::max(minHalf, amplitude * spring.position), tallest);
        if (!(half > 0.0))
            continue;
        const double left = pitch * (i + 0.5) - radius;
        traceBar(left, midline - half, left + barWidth, midline + half, radius);
        m_raster.addPolygon(m_bar.data(), int(m_bar.size()));
        if (!together)
            m_raster.blendColumns(image, m_colours.data(), opacity);
    }
    m_raster.blendColumns(image, m_colours.data(), opacity);
}

} // namespace sonarglow
