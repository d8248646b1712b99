/*
 * Draws one vertical bar per column straight onto the image. Each column samples the bands at its
 * own position and moves a stored level towards that sample; height, whiteness and opacity all
 * derive from the result. The levels persist between calls and move one step per call, so the
 * speed of the motion follows the call rate.
 */
#include "visualisers/LineRenderer.h"

#include "visualisers/Looks.h"
#include "visualisers/Palette.h"
#include "visualisers/TuningBounds.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace sonarglow {

int LineRenderer::columnCount(const RenderStyle::Lines& lines)
{
    return lines.count < 2 ? 1 : std::min(lines.count, 512);
}

void LineRenderer::render(const FrameState& frame, const RenderStyle& style, double heightPt,
                          double devicePixelRatio, QImage& image)
{
    Q_UNUSED(heightPt);
    if (!beginFrame(image))
        return;
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return;

    const RenderStyle::Lines lines = Looks::bounded(style.lines);
    const int columns = columnCount(lines);
    // A changed column count restarts every level at zero.
    if (m_levels.size() != std::size_t(columns))
        m_levels.assign(std::size_t(columns), 0.0f);

    const double opacity = presenceOpacity(style, frame);
    const double ratio = tuning::pixelRatio(devicePixelRatio);
    const double w = width;
    const double h = height;

    const float attack = float(lines.attack);
    const float release = float(lines.release);
    // Wider than twice the image, every column already covers all of it.
    const double lineWidth = std::min(std::max(lines.widthPt * ratio, 1.0), 2.0 * w);

    // The inset is taken off both ends: 0.1 of a 100 px height leaves a half span of 40.
    const double halfSpan = (h - 2.0 * lines.verticalInset * h) / 2.0;
    const double midline = h / 2.0;
    // The extra gap leaves a margin at both sides: 3 columns across 400 px centre on 100, 200 and
    // 300.
    const double pitch = w / (columns + 1);
    const bool rainbow = style.gradientMode == 1;
    const QColor single = style.bottomColour.toRgb();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);

    for (int i = 0; i < columns; ++i) {
        const double t = columns >= 2 ? double(i) / (columns - 1) : 0.0;
        const float target = tuning::level(sampleBands(frame, t));
        float& level = m_levels[std::size_t(i)];
        // With attack 0.5, a level of 0.2 and a target of 0.8 give 0.5.
        level += (target - level) * (target > level ? attack : release);

        // Floor 0.2, gamma 2 and level 0.5 give 0.2 + 0.8 x 0.25 = 0.4.
        const double visible = lines.floorLevel + (1.0 - lines.floorLevel) * std::pow(double(level), lines.gamma);
        const QColor base = rainbow ? Palette::rainbowAt(t).toRgb() : single;
        const double whiten = std::pow(visible, 1.3);
        const auto whitened = [whiten](float channel) {
            return std::clamp(float(channel + (1.0 - channel) * whiten), 0.0f, 1.0f);
        };
        const QColor colour = QColor::fromRgbF(whitened(base.redF()), whitened(base.greenF()),
                                               whitened(base.blueF()),
                                               float(std::clamp(opacity * visible, 0.0, 1.0)));

        // Half a height beyond the image's own covers it whole.
        const double response = lines.heightResponse;
        // A response of 0 gives every line the full half span; 1 scales it by the visible level.
        const double half = std::clamp(halfSpan * ((1.0 - response) + response * visible), 0.0, h);
        const double left = std::round(pitch * (i + 1) - lineWidth / 2.0);
        painter.fillRect(QRectF(left, midline - half, lineWidth, 2.0 * half), colour);
    }
}

} // namespace sonarglow
