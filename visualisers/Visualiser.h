#pragma once

#include "analysis/FrameState.h"
#include "app/RenderStyle.h"

#include <QSize>

class QImage;

namespace sonarglow {

// One look: turns a FrameState into a complete picture of the surface's size. Owned by its surface and
// replaced when the look changes, so any animation state starts afresh. Main thread only.
class Visualiser
{
public:
    virtual ~Visualiser();

    // Natural width of the surface in points: the bars, their gaps and both pads.
    virtual double widthPt(const RenderStyle& style, double heightPt) const;
    // Image size in device pixels: both sides rounded to the nearest pixel, at least 1.
    virtual QSize pixelSize(const RenderStyle& style, double heightPt, double devicePixelRatio) const;
    // Draws the frame from scratch over the whole image, transparent first.
    virtual void render(const FrameState& frame, const RenderStyle& style, double heightPt,
                        double devicePixelRatio, QImage& image) = 0;
    // Forgets the look's animation state; looks without any keep the empty default.
    virtual void reset();
    virtual void setAnimationTime(double seconds);

    // Largest image side a look asks for, so a wild style never makes a surface allocate without bound.
    static constexpr int kMaxPixelExtent = 8192;

protected:
    Visualiser() = default;
    Visualiser(const Visualiser&) = default;
    Visualiser& operator=(const Visualiser&) = default;

    // The rules every CPU look shares.

    // Starts a frame: false for a null image (draw nothing); otherwise the image gets a device pixel
    // ratio of 1 and is cleared to transparent.
    static bool beginFrame(QImage& image);
    // beginFrame, then the image in premultiplied ARGB32, the only format the coverage filler draws into.
    static bool beginCoverageFrame(QImage& image);
    // idleOpacity + (1 - idleOpacity) * presence, presence taken in [0, 1]; the result lies in [0, 1]
    // (0 for values that are not numbers).
    static double presenceOpacity(const RenderStyle& style, const FrameState& frame);
    // The frame's band count limited to what its arrays hold, [0, 32].
    static int bandCountOf(const FrameState& frame);
    // The band level at position t in [0, 1], interpolated linearly between neighbouring bands.
    static float sampleBands(const FrameState& frame, double t);
    // A rounded, clamped image side: ceiling or nearest, at least 1, at most kMaxPixelExtent.
    static int pixelExtent(double length, bool roundUp);

    // A damped spring for one column or segment.
    struct Spring
    {
        float position = 0.0f;
        float velocity = 0.0f;
        void step(float target, float stiffness, float damping);
    };
};

// x limited to [lo, hi]; lo when x is not a number.
inline double clampFinite(double x, double lo, double hi)
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

} // namespace sonarglow
