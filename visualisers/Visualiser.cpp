/*
 * Turns style and frame values into what a look needs to draw: an image size, a cleared image, an
 * opacity and interpolated band levels. Sizes run from widthPt through pixelSize to pixelExtent,
 * so an override of widthPt also changes the image. Out-of-range input is clamped before it
 * becomes an index or an integer. Only Spring carries state from one call to the next.
 */
#include "visualisers/Visualiser.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace sonarglow {

Visualiser::~Visualiser() = default;

double Visualiser::widthPt(const RenderStyle& style, double heightPt) const
{
    Q_UNUSED(heightPt);
    const double bars = style.barCount;
    // Four bars of 3 with gaps of 2 and pads of 1 give 12 + 2 + 6 = 20.
    return bars * style.barWidth + style.padLeft + style.padRight + (bars - 1.0) * style.gap;
}

QSize Visualiser::pixelSize(const RenderStyle& style, double heightPt, double devicePixelRatio) const
{
    return QSize(pixelExtent(widthPt(style, heightPt) * devicePixelRatio, false),
                 pixelExtent(heightPt * devicePixelRatio, false));
}

void Visualiser::reset()
{
}

void Visualiser::setAnimationTime(double seconds)
{
    Q_UNUSED(seconds);
}

bool Visualiser::beginFrame(QImage& image)
{
    if (image.isNull())
        return false;
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::transparent);
    return true;
}

bool Visualiser::beginCoverageFrame(QImage& image)
{
    if (!beginFrame(image))
        return false;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return true;
}

double Visualiser::presenceOpacity(const RenderStyle& style, const FrameState& frame)
{
    const double presence = clampFinite(frame.presence, 0.0, 1.0);
    return clampFinite(style.idleOpacity + (1.0 - style.idleOpacity) * presence, 0.0, 1.0);
}

int Visualiser::bandCountOf(const FrameState& frame)
{
    return std::clamp(frame.bandCount, 0, FrameState::kMaxBands);
}

float Visualiser::sampleBands(const FrameState& frame, double t)
{
    // At least 1, so a frame without bands reads bands[0] instead of a negative index.
    const int n = std::clamp(frame.bandCount, 1, FrameState::kMaxBands);
    // With 4 bands, t = 0.5 gives p = 1.5, the mean of bands 1 and 2.
    const float p = float(clampFinite(t, 0.0, 1.0)) * float(n - 1);
    const int i = std::clamp(int(p), 0, n - 1);
    const float f = p - float(i);
    return frame.bands[i] * (1.0f - f) + frame.bands[std::min(i + 1, n - 1)] * f;
}

int Visualiser::pixelExtent(double length, bool roundUp)
{
    // Negated so that NaN also lands here.
    if (!(length >= 1.0))
        return 1;
    // Tested before the cast, as converting an out-of-range double to int is undefined.
    if (length >= kMaxPixelExtent)
        return kMaxPixelExtent;
    return int(roundUp ? std::ceil(length) : std::round(length));
}

void Visualiser::Spring::step(float target, float stiffness, float damping)
{
    velocity = (velocity + (target - position) * stiffness) * damping;
    // A tuning value that is not a number must not poison the state for good: such a step rests.
    if (!std::isfinite(velocity))
        velocity = 0.0f;
    velocity = std::clamp(velocity, -0.5f, 0.5f);
    // Moves by the velocity just updated; the limit above 1 leaves room for overshoot.
    position = std::clamp(std::isfinite(position) ? position + velocity : 0.0f, 0.0f, 1.4f);
}

} // namespace sonarglow
