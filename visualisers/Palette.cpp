/*
 * Serves a fixed table of colour presets and copies the chosen one into a render style. The
 * rainbow ramp is computed separately, either one colour at a time or as gradient stops that
 * sample the same ramp.
 */
#include "visualisers/Palette.h"

#include "visualisers/Visualiser.h"

#include <QGradient>

namespace sonarglow {

namespace {

// QColor built from a QRgb ignores the alpha bits and becomes opaque, so the alpha is set
// separately.
QColor withAlpha(QRgb rgb, int alpha)
{
    QColor colour(rgb);
    colour.setAlpha(alpha);
    return colour;
}

} // namespace

const QList<Palette::Preset>& Palette::presets()
{
    static const QList<Preset> table = {
        {QStringLiteral("signature"), QStringLiteral("Signature"), QColor(0x22d3ee), QColor(0x7c3aed),
         withAlpha(0x9ce8ff, 205), false, 0},
        {QStringLiteral("ember"), QStringLiteral("Ember"), QColor(0xffd166), QColor(0xe03e3e),
         withAlpha(0xffe8b4, 205), false, 0},
        {QStringLiteral("lagoon"), QStringLiteral("Lagoon"), QColor(0x55d6be), QColor(0x086788),
         withAlpha(0xc6fff2, 205), false, 0},
        {QStringLiteral("rainbow"), QStringLiteral("Rainbow"), QColor(0xb43ae8), QColor(0xff3b30),
         withAlpha(0xffffff, 205), false, 1},
        {QStringLiteral("mono"), QStringLiteral("Adaptive mono"), QColor(), QColor(), QColor(), true, 0},
    };
    return table;
}

const Palette::Preset& Palette::byId(const QString& id)
{
    const QList<Preset>& table = presets();
    for (const Preset& preset : table) {
        if (preset.id == id)
            return preset;
    }
    return table.first();
}

QString Palette::defaultId()
{
    return QStringLiteral("signature");
}

void Palette::applyTo(RenderStyle& style, const QString& id, const QColor& accent)
{
    const Preset& preset = byId(id);
    if (preset.adaptive) {
        style.topColour = accent;
        style.bottomColour = accent;
        // Replaces the accent's own alpha instead of scaling it.
        style.bottomColour.setAlphaF(0.55f);
        style.peakColour = accent;
    } else {
        style.topColour = preset.top;
        style.bottomColour = preset.bottom;
        style.peakColour = preset.peak;
    }
    style.gradientMode = preset.gradientMode;
    style.shadowColour = QColor(0, 0, 0, 42);
}

QColor Palette::rainbowAt(double t)
{
    // The ramp ends at hue 5/6, which is 300 degrees; t = 0.5 gives 0.4167, or 150 degrees. The
    // clamp keeps the hue inside the range fromHsvF accepts.
    const float hue = float(clampFinite(t, 0.0, 1.0) * 5.0 / 6.0);
    return QColor::fromHsvF(hue, 0.85f, 1.0f, 1.0f);
}

void Palette::addRainbowStops(QGradient& gradient)
{
    // Includes both ends, so neighbouring stops lie 50 degrees of hue apart.
    for (int k = 0; k <= 6; ++k)
        gradient.setColorAt(k / 6.0, rainbowAt(k / 6.0));
}

} // namespace sonarglow
