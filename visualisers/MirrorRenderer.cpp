#include "visualisers/MirrorRenderer.h"

#include "visualisers/Palette.h"
#include "visualisers/TuningBounds.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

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

void MirrorRenderer::updateBrush(const RenderStyle& style, int width)
{
    const bool rainbow = style.gradientMode == 1;
    if (width == m_brushWidth && rainbow == m_brushRainbow
        && (rainbow || (style.bottomColour == m_brushLeft && style.topColour == m_brushRight)))
        return;
    QLinearGradient gradient(0.0, 0.0, width, 0.0);
    if (rainbow) {
        Palette::addRainbowStops(gradient);
    } else {
        gradient.setColorAt(0.0, style.bottomColour);
        gradient.setColorAt(1.0, style.topColour);
    }
    m_brush = QBrush(gradient);
    m_brushWidth = width;
    m_brushRainbow = rainbow;
    m_brushLeft = style.bottomColour;
    m_brushRight = style.topColour;
}

void MirrorRenderer::render(const FrameState& frame, const RenderStyle& style, double heightPt,
                            double devicePixelRatio, QImage& image)
{
    Q_UNUSED(heightPt);
    if (!beginFrame(image))
        return;
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return;

    const RenderStyle::Mirror defaults;
    const RenderStyle::Mirror& mirror = style.mirror;
    const int columns = columnCount(mirror);
    if (m_springs.size() != std::size_t(columns))
        m_springs.assign(std::size_t(columns), Spring());

    const double ratio = tuning::pixelRatio(devicePixelRatio);
    const double w = width;
    const double h = height;
    // Far beyond these bounds the spring's float arithmetic would overflow; inside them it only clamps.
    const float stiffness = float(tuning::bounded(mirror.stiffness, -1e18, 1e18, defaults.stiffness));
    const float damping = float(tuning::bounded(mirror.damping, -1e18, 1e18, defaults.damping));
    const double inset = tuning::bounded(mirror.verticalInset, -1e6, 1.0, defaults.verticalInset);
    const double minHalf = tuning::bounded(mirror.minHalfPt, 0.0, 1e6, defaults.minHalfPt) * ratio;
    // Bars many times wider than the image only change off the image.
    const double barWidth = std::min(std::max(tuning::bounded(mirror.widthPt, 0.0, 1e6, defaults.widthPt) * ratio, 1.0),
                                     4.0 * (w + h));

    const double midline = h / 2.0;
    const double amplitude = h / 2.0 * (1.0 - inset);
    const double radius = barWidth / 2.0;
    const double pitch = w / columns;
    // A bar whose rounded ends lie beyond the image looks the same at any greater height.
    const double tallest = midline + radius + 1.0;

    updateBrush(style, width);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(presenceOpacity(style, frame));
    painter.setBrush(m_brush);

    // Bars that cannot overlap are filled as one path; overlapping bars are drawn one by one so that
    // each covers the ones before it as a separate bar would.
    const bool separate = barWidth <= pitch;
    m_bars.clear();
    for (int i = 0; i < columns; ++i) {
        const double t = columns >= 2 ? double(i) / (columns - 1) : 0.0;
        Spring& spring = m_springs[std::size_t(i)];
        spring.step(tuning::level(sampleBands(frame, t)), stiffness, damping);
        const double half = std::min(std::max(minHalf, amplitude * spring.position), tallest);
        if (!(half > 0.0))
            continue;
        const QRectF bar(pitch * (i + 0.5) - radius, midline - half, barWidth, 2.0 * half);
        if (separate)
            m_bars.addRoundedRect(bar, radius, radius);
        else
            painter.drawRoundedRect(bar, radius, radius);
    }
    if (separate)
        painter.drawPath(m_bars);
}

} // namespace sonarglow
