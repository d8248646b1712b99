#pragma once

// Frames and pixel probes shared by the look tests: a look is checked at a few pixels and by sums of
// coverage along a row or column, each computed from the documented geometry, never from golden images.
#include "analysis/FrameState.h"
#include "app/RenderStyle.h"
#include "visualisers/LineRenderer.h"
#include "visualisers/MirrorRenderer.h"
#include "visualisers/Palette.h"
#include "visualisers/RidgeRenderer.h"
#include "visualisers/RingRenderer.h"
#include "visualisers/Visualiser.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <memory>

namespace sonarglow::test {

inline RenderStyle styleFor(const QString& preset, const QColor& accent = Qt::white)
{
    RenderStyle style;
    Palette::applyTo(style, preset, accent);
    return style;
}

// A fresh look of the lines, mirror or ring; any other id gives the terrain.
inline std::unique_ptr<Visualiser> makeLook(const QString& id)
{
    if (id == QLatin1String("lines"))
        return std::make_unique<LineRenderer>();
    if (id == QLatin1String("mirror"))
        return std::make_unique<MirrorRenderer>();
    if (id == QLatin1String("ring"))
        return std::make_unique<RingRenderer>();
    return std::make_unique<RidgeRenderer>();
}

inline FrameState levelFrame(float level, std::uint32_t seq = 1, float presence = 1.0f)
{
    FrameState frame;
    frame.seq = seq;
    frame.presence = presence;
    for (int i = 0; i < frame.bandCount; ++i)
        frame.bands[i] = level;
    return frame;
}

// A frame whose bands differ from each other and from frame to frame, so every column or segment of a
// look takes its own course.
inline FrameState restlessFrame(std::uint32_t seq)
{
    FrameState frame;
    frame.seq = seq;
    frame.presence = 1.0f;
    for (int i = 0; i < frame.bandCount; ++i)
        frame.bands[i] = float((i * 7 + seq * 3) % 11) / 10.0f;
    return frame;
}

inline QImage draw(Visualiser& look, const FrameState& frame, const RenderStyle& style, QSize size,
                   double ratio = 2.0)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red); // whatever was there before must go
    look.render(frame, style, size.height() / ratio, ratio, image);
    return image;
}

inline double alpha(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) / 255.0;
}

// Coverage summed down column x over rows [y0, y1): for an opaque shape, the length of its chord there.
inline double columnCoverage(const QImage& image, int x, int y0 = 0, int y1 = -1)
{
    if (y1 < 0)
        y1 = image.height();
    double sum = 0.0;
    for (int y = y0; y < y1; ++y)
        sum += alpha(image, x, y);
    return sum;
}

inline double rowCoverage(const QImage& image, int y, int x0 = 0, int x1 = -1)
{
    if (x1 < 0)
        x1 = image.width();
    double sum = 0.0;
    for (int x = x0; x < x1; ++x)
        sum += alpha(image, x, y);
    return sum;
}

inline double totalCoverage(const QImage& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        sum += rowCoverage(image, y);
    return sum;
}

// Centre of the coverage down column x between rows y0 and y1, in pixel coordinates (pixel y spans
// [y, y + 1)); -1 when nothing is there.
inline double coverageCentre(const QImage& image, int x, int y0, int y1)
{
    double sum = 0.0;
    double weighted = 0.0;
    for (int y = y0; y < y1; ++y) {
        sum += alpha(image, x, y);
        weighted += alpha(image, x, y) * (y + 0.5);
    }
    return sum > 0.0 ? weighted / sum : -1.0;
}

// The colour of a pixel with its alpha taken out.
inline QColor colourAt(const QImage& image, int x, int y)
{
    return QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
}

inline bool closeColour(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QString describe(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace sonarglow::test
