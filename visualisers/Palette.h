#pragma once

#include "app/RenderStyle.h"

#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>

class QGradient;

namespace sonarglow {

// The colour presets and the rainbow colour functions. A scope of static functions over one table that is
// built on first use and never changes.
class Palette
{
public:
    struct Preset
    {
        QString id;                     // stored in "appearance/gradient", menu action "gradient:" + id
        QString label;                  // shown in the menu
        QColor top;
        QColor bottom;                  // also the single colour of one-colour looks
        QColor peak;
        bool adaptive = false;          // colours come from the caller's accent colour
        std::uint8_t gradientMode = 0;  // 0 two-colour gradient, 1 rainbow
    };

    Palette() = delete;

    // The presets in menu order.
    static const QList<Preset>& presets();
    // The preset with exactly this id, else the first one ("signature").
    static const Preset& byId(const QString& id);
    static QString defaultId();
    // Writes the colours, gradient mode and shadow colour of the preset into the style; nothing else.
    static void applyTo(RenderStyle& style, const QString& id, const QColor& accent);
    // Hue from red (t = 0) to magenta (t = 1), never wrapping back to red; t is taken in [0, 1].
    static QColor rainbowAt(double t);
    // The seven rainbow stops at k/6.
    static void addRainbowStops(QGradient& gradient);
};

} // namespace sonarglow
