#pragma once

#include "visualisers/Visualiser.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QRectF>
#include <QVarLengthArray>

#include <cstdint>

namespace sonarglow {

// The look "bars": one rounded bar per band on a common baseline, an optional shadow copy just below, and
// a peak dot above each bar. The geometry is laid out in points and drawn at the device pixel ratio.
//
// The shapes are filled by a small scanline filler of our own instead of one QPainter call per shape:
// the strip redraws at display rate, and a painter spends most of a frame setting up 60-odd tiny
// antialiased fills. The filler computes each pixel's covered area like the painter's antialiasing, and
// takes the bar colours from the gradient as the painter renders it, so the picture is the same.
class BarRenderer final : public Visualiser
{
public:
    BarRenderer();

    QSize pixelSize(const RenderStyle& style, double heightPt, double devicePixelRatio) const override;
    // Both sides rounded up, at least 1 pixel.
    static QSize sizeFor(const RenderStyle& style, double heightPt, double devicePixelRatio);

    void render(const FrameState& frame, const RenderStyle& style, double heightPt,
                double devicePixelRatio, QImage& image) override;

private:
    // Where a shape takes its colour: one colour, or the gradient by pixel row or by pixel column.
    struct Paint
    {
        std::uint32_t colour = 0;               // premultiplied ARGB
        const std::uint32_t* rows = nullptr;    // premultiplied ARGB per pixel row
        const std::uint32_t* columns = nullptr; // premultiplied ARGB per pixel column
    };

    void rebuildCache(const RenderStyle& style, double heightPt);
    void rebuildGradientColours(double devicePixelRatio, QSize imageSize);
    void drawFrame(const FrameState& frame, const RenderStyle& style, double heightPt, double devicePixelRatio,
                   int n, QImage& target);
    // Fills a rectangle with corner radii rx, ry (device pixels) source-over into the image, each pixel
    // weighted by its covered area and by opacity.
    void fillRoundedRect(QImage& image, double x0, double y0, double x1, double y1, double rx, double ry,
                         const Paint& paint, double opacity);

    // The bar gradient and what it was built from; rebuilt only when one of these changes.
    QLinearGradient m_gradient;
    double m_gradientHeightPt = -1.0;
    QColor m_gradientTop;
    QColor m_gradientBottom;
    std::uint8_t m_gradientMode = 0;
    double m_gradientPadTop = 0.0;
    double m_gradientPadBottom = 0.0;
    double m_gradientWidthPt = 0.0;
    int m_gradientGeneration = 0;

    // The gradient's colours per pixel row (two-colour mode) or per pixel column (rainbow), as the
    // painter renders them at this ratio and image size.
    QList<std::uint32_t> m_gradientColours;
    int m_coloursGeneration = -1;
    double m_coloursRatio = 0.0;
    QSize m_coloursSize;

    // The lightened rainbow colours of the peak dots, for m_peakColourCount bars.
    std::uint32_t m_rainbowPeakColours[FrameState::kMaxBands] = {};
    int m_peakColourCount = 0;

    // Per-column sums of the edges of one pixel row's sub-rows; as long as the image is wide.
    QList<double> m_edgeWeights;
    QList<double> m_edgeFractions;

    // Drawing surface for an image in another format than ARGB32 premultiplied.
    QImage m_scratch;

    // This frame's bars in points; a frame has at most kMaxBands of them, so this never allocates.
    QVarLengthArray<QRectF, FrameState::kMaxBands> m_bars;
};

} // namespace sonarglow
