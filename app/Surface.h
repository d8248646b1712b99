#pragma once

#include "app/RenderStyle.h"
#include "surfaces/BarPresenter.h"
#include "visualisers/Visualiser.h"

#include <QImage>

#include <cstdint>
#include <memory>

namespace sonarglow {

// One place the visualisation is drawn (App::Surface): the strip, the notch panel, or the windowed
// surface that only the diagnostics window shows (no presenter). Destroyed images first, then
// visualiser, then presenter.
struct Surface {
    static constexpr int kBuffers = 3;

    std::unique_ptr<BarPresenter> presenter;
    RenderStyle style;
    std::unique_ptr<Visualiser> visualiser;
    // ARGB32 premultiplied, in device pixels. The presenter may still hold the last two it was given,
    // so a third is always free to draw into without detaching a shared image.
    QImage frames[kBuffers];
    int front = 0; // index of the image drawn next
    double heightPt = 22.0;
    double devicePixelRatio = 2.0; // pixels per point, including the preview scale
    // The side in points of the square cell a tray shows the surface in; 0 for the look's own width.
    double cellPt = 0.0;
    std::uint32_t lastFrameSeq = 0;
    int restFrames = 0;
    bool isNotch = false;
    // Draw at the next tick whatever the frame: set for a new, re-measured or refreshed surface.
    bool forceDraw = true;
};

} // namespace sonarglow
