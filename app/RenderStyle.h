#pragma once

#include <QColor>
#include <QMetaType>

#include <cstdint>

namespace sonarglow {

// The drawing parameters of one surface, handed to its visualiser on every frame. Geometry is in points.
// The colours, gradient mode and shadow colour come from Palette::applyTo; the geometry from App per
// surface. Each tunable look has its own block; the bars look has none. Blocks are plain values with
// member defaults that travel by value in signals; fields marked "not persisted" always keep their
// defaults because Settings neither reads nor writes them.
struct RenderStyle
{
    struct Strands
    {
        int count = 64;
        int pointsPerStrand = 200;      // not persisted
        double radius = 0.12;
        double thicknessPt = 0.8;
        double fill = 3.55;
        double tiltDegrees = 60.4;
        double twists = 1.38;
        double opacity = 1.0;
        double audioGain = 0.87;
        double spinRate = 1.16;

        bool operator==(const Strands&) const = default;
    };

    struct Ridge
    {
        int rows = 64;
        int pushInterval = 1;           // not persisted
        bool antialias = true;          // not persisted
        int columnStride = 1;
        double columnOpacity = 0.35;    // not persisted
        int subdivision = 2;
        double depth = 4.0;
        double nearWidth = 0.92;        // not persisted
        double amplitude = 0.93;
        double baseline = 0.88;         // not persisted
        double horizon = 0.3;           // not persisted
        double skew = 0.1;              // not persisted
        double fadeExponent = 1.5;      // not persisted
        double lineWidthPt = 0.58;

        bool operator==(const Ridge&) const = default;
    };

    struct Lines
    {
        int count = 48;
        double widthPt = 0.6;
        double verticalInset = 0.1;
        double heightResponse = 0.25;
        double floorLevel = 0.08;
        double gamma = 1.5;
        double attack = 0.85;
        double release = 0.3;

        bool operator==(const Lines&) const = default;
    };

    struct Mirror
    {
        int count = 48;
        double widthPt = 0.6;
        double verticalInset = 0.12;
        double minHalfPt = 0.0;
        double stiffness = 0.16;
        double damping = 0.88;

        bool operator==(const Mirror&) const = default;
    };

    struct Ring
    {
        int segments = 180;
        double baseRadius = 0.74;
        double reach = 0.15;
        double lineWidthPt = 0.8;
        double layerOpacity = 0.9;
        double fillOpacity = 0.55;
        double separation = 0.22;
        double constantOffset = 0.035;
        double margin = 0.14;
        double stiffness = 0.18;
        double damping = 0.88;

        bool operator==(const Ring&) const = default;
    };

    // The glow of one look. These defaults switch it off; the per-look defaults App passes to
    // Settings::bloom decide which looks glow out of the box.
    struct Bloom
    {
        bool enabled = false;
        double threshold = 0.14;
        double knee = 0.25;
        double intensity = 2.4;
        double radius = 3.0;
        double dispersion = 0.035;
        double radialBlur = 0.1;
        double rayLength = 0.45;
        double rayDecay = 0.93;

        bool operator==(const Bloom&) const = default;
    };

    int barCount = 28;                  // App sets 14 for a compact strip
    double barWidth = 2.0;
    double gap = 1.0;
    double padLeft = 4.0;
    double padRight = 4.0;
    double padTop = 3.0;
    double padBottom = 3.5;
    double peakRadius = 1.0;
    double peakGap = 1.5;               // least distance of a peak dot above its bar
    double minBarHeight = 2.0;
    QColor topColour;
    QColor bottomColour;                // also the single colour of one-colour looks
    QColor peakColour;
    std::uint8_t gradientMode = 0;      // 0 two-colour gradient, 1 rainbow
    bool shadow = true;
    QColor shadowColour;
    double idleOpacity = 0.35;          // drawn opacity = idleOpacity + (1 - idleOpacity) * presence
    Ridge ridge;
    Strands strands;
    Lines lines;
    Mirror mirror;
    Ring ring;
    Bloom bloom;                        // glow of the surface's current look

    bool operator==(const RenderStyle&) const = default;
};

} // namespace sonarglow

Q_DECLARE_METATYPE(sonarglow::RenderStyle)
Q_DECLARE_METATYPE(sonarglow::RenderStyle::Strands)
Q_DECLARE_METATYPE(sonarglow::RenderStyle::Ridge)
Q_DECLARE_METATYPE(sonarglow::RenderStyle::Lines)
Q_DECLARE_METATYPE(sonarglow::RenderStyle::Mirror)
Q_DECLARE_METATYPE(sonarglow::RenderStyle::Ring)
Q_DECLARE_METATYPE(sonarglow::RenderStyle::Bloom)

namespace sonarglow {

// Registers the style and its blocks by name, for queued connections and string-based look-ups.
// Declaring signal parameters fully qualified (sonarglow::RenderStyle::Ridge) lets moc match them.
inline void registerRenderStyleMetaTypes()
{
    qRegisterMetaType<RenderStyle>();
    qRegisterMetaType<RenderStyle::Strands>();
    qRegisterMetaType<RenderStyle::Ridge>();
    qRegisterMetaType<RenderStyle::Lines>();
    qRegisterMetaType<RenderStyle::Mirror>();
    qRegisterMetaType<RenderStyle::Ring>();
    qRegisterMetaType<RenderStyle::Bloom>();
}

} // namespace sonarglow
