/*
 * Steps one spring per segment towards the band level at its angle and turns the spring positions
 * into a closed curve. The radii are fitted to the image first, then the same points buffer is
 * traced anew for the core and for each outline layer and handed to the raster. Springs,
 * directions and points must agree in size, so they are sized in render before anything is traced.
 */
#include "visualisers/RingRenderer.h"

#include "visualisers/Looks.h"
#include "visualisers/TuningBounds.h"

#include <QImage>

#include <array>
#include <cmath>
#include <numbers>

namespace sonarglow {

namespace {

// The outline layers in drawing order: scale of the reach (as a multiple of the separation), offset as
// multiples of the offset distance, and a fixed colour.
struct Layer
{
    double separation;
    double dx;
    double dy;
    QRgb colour;
};

// The order matters: the white layer comes last and lies on top of the coloured ones.
constexpr std::array<Layer, 5> kLayers = {{
    {1.0, -1.0, -0.6, 0xff00c8ff},
    {-1.0, 1.0, -0.6, 0xffff00be},
    {0.5, 0.0, 1.0, 0xffffdc00},
    {-0.5, 0.0, -0.4, 0xff9678ff},
    {0.0, 0.0, 0.0, 0xffffffff},
}};

} // namespace

double RingRenderer::widthPt(const RenderStyle& style, double heightPt) const
{
    Q_UNUSED(style);
    return heightPt;
}

int RingRenderer::segmentCount(const RenderStyle::Ring& ring)
{
    return std::clamp(ring.segments, 12, 1024);
}

void RingRenderer::reset()
{
    // Puts the springs at rest but keeps their number, so the direction table stays valid.
    for (Spring& spring : m_springs)
        spring = Spring();
}

RingRenderer::Radii RingRenderer::radiiFor(const RenderStyle::Ring& tuned, int width, int height,
                                           double devicePixelRatio)
{
    const RenderStyle::Ring ring = Looks::bounded(tuned);
    const double ratio = tuning::pixelRatio(devicePixelRatio);
    const double extent = std::min(width, height) / 2.0;
    // A pen wider than the whole image already covers it; QPen takes widths below 32768 only.
    const double penLimit = std::min(4.0 * (width + height), 32000.0);
    const double offset = extent * ring.constantOffset;

    Radii radii;
    radii.lineWidth = std::min(std::max(ring.lineWidthPt * ratio, 1.0), penLimit);
    radii.offset = offset;
    // What is left of the half extent after half the pen, the layer offset and the margin, but at
    // least one pixel.
    const double available = std::max(extent - radii.lineWidth / 2.0 - offset - extent * ring.margin, 1.0);
    radii.base = ring.baseRadius * available;
    radii.reach = ring.reach * available;
    // Leaves headroom for spring overshoot and widened layers. With 100 available, base 60 and
    // reach 50 need 130, so both shrink by 100 / 130 to about 46.2 and 38.5.
    const double largest = radii.base + 1.4 * radii.reach;
    if (largest > available) {
        const double scale = available / largest;
        radii.base *= scale;
        radii.reach *= scale;
    }
    return radii;
}

void RingRenderer::tracePoints(double cx, double cy, double base, double reach)
{
    const std::size_t segments = m_springs.size();
    for (std::size_t k = 0; k < segments; ++k) {
        const double rho = base + reach * m_springs[k].position;
        m_points[k] = QPointF(cx + rho * m_direction[k].x(), cy + rho * m_direction[k].y());
    }
    // Repeats the first point so that the outline closes; the buffer therefore needs one entry
    // more than there are springs.
    m_points[segments] = m_points[0];
}

void RingRenderer::render(const FrameState& frame, const RenderStyle& style, double heightPt,
                          double devicePixelRatio, QImage& image)
{
    Q_UNUSED(heightPt);
    if (!beginCoverageFrame(image))
        return;
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return;

    const RenderStyle::Ring ring = Looks::bounded(style.ring);
    const int segments = segmentCount(ring);
    // A new segment count starts the springs from rest and rebuilds the directions with them, as
    // both are indexed by segment.
    if (m_springs.size() != std::size_t(segments)) {
        m_springs.assign(std::size_t(segments), Spring());
        m_direction.resize(std::size_t(segments));
        for (int k = 0; k < segments; ++k) {
            // The quarter turn back puts segment 0 at the top, since y grows downwards in the
            // image.
            const double angle = k * 2.0 * std::numbers::pi / segments - std::numbers::pi / 2.0;
            m_direction[std::size_t(k)] = QPointF(std::cos(angle), std::sin(angle));
        }
    }
    m_points.resize(std::size_t(segments) + 1);

    const float stiffness = float(ring.stiffness);
    const float damping = float(ring.damping);
    for (int k = 0; k < segments; ++k) {
        const double t = double(k) / segments;
        // Folds the circle in half: of 100 segments, 25 and 75 both sample position 0.5, and
        // segment 50 at the bottom samples 1.0.
        const double mirrored = t < 0.5 ? t : 1.0 - t;
        m_springs[std::size_t(k)].step(tuning::level(sampleBands(frame, 2.0 * mirrored)), stiffness, damping);
    }

    const double presence = presenceOpacity(style, frame);
    const Radii radii = radiiFor(ring, width, height, devicePixelRatio);
    const double separation = ring.separation;
    const double cx = width / 2.0;
    const double cy = height / 2.0;

    // Each colour is opaque and its alpha comes in as the opacity of its fill.
    QColor core = style.bottomColour.darker(320);
    core.setAlphaF(1.0f);
    const QRgb corePixel = core.isValid() ? core.rgb() : qRgb(0, 0, 0);
    const float fillOpacity = float(std::clamp(presence * ring.fillOpacity, 0.0, 1.0));
    const float layerOpacity = float(std::clamp(presence * ring.layerOpacity, 0.0, 1.0));

    m_raster.begin(width, height);
    tracePoints(cx, cy, radii.base, radii.reach);
    // A filled polygon closes by itself, so the repeated last point is left out here, while the
    // outlines need it.
    m_raster.addPolygon(m_points.data(), segments);
    m_raster.blend(image, corePixel, fillOpacity);

    for (const Layer& layer : kLayers) {
        // Only the reach is scaled, so at silence the layers differ just by their offset. A
        // separation of 0.2 gives the first layer 1.2 and the second 0.8 times the reach.
        const double scale = 1.0 + layer.separation * separation;
        tracePoints(cx + layer.dx * radii.offset, cy + layer.dy * radii.offset, radii.base, radii.reach * scale);
        // Outlines up to a pixel wide are hairlines, as the painter draws them; wider ones filled outlines.
        if (radii.lineWidth <= 1.0) {
            m_raster.drawHairline(image, m_points.data(), segments + 1, float(radii.lineWidth), layer.colour,
                                  layerOpacity);
            continue;
        }
        const std::vector<QPointF>& outline =
            m_outline.build(m_points.data(), segments + 1, radii.lineWidth, StrokeOutline::Cap::Square);
        m_raster.addPolygon(outline.data(), int(outline.size()));
        m_raster.blend(image, layer.colour, layerOpacity);
    }
}

} // namespace sonarglow
