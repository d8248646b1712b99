#pragma once

#include "analysis/FrameState.h"
#include "app/AppOptions.h"
#include "app/RenderStyle.h"
#include "app/Surface.h"
#include "visualisers/GpuPost.h"
#include "visualisers/Visualiser.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QImage;

namespace sonarglow {

class DspWorker;
class LookTuning;
class Settings;

// What one tick of a surface does, and how a surface's look and style are made: the renderer factory,
// the per-surface style (band count, notch geometry, colours, tuning), the image buffers, the
// re-measuring after a geometry change, the glow pass, and the one-frame capture to a file. It draws
// surfaces it does not own; which surfaces exist is the business of Surfaces. Main thread only.
class FramePath : public QObject {
    Q_OBJECT
public:
    FramePath(const AppOptions& options, const Settings& settings, const LookTuning& tuning);
    ~FramePath() override;

    // The analysis worker whose newest frame each tick reads; without one a tick draws a blank frame.
    void setWorker(const DspWorker* worker);

    // The renderer of a look id (exact, case-sensitive); bars for any other text, and for a look that
    // needs the GPU where there is none.
    static std::unique_ptr<Visualiser> makeVisualiser(const QString& id);
    // Bars and gaps of the notch panel, spread over its available width and centred in it.
    static void applyNotchGeometry(RenderStyle& style, double availableWidthPt, bool expanded);
    // Nothing moves: no presence and every band and peak at most 0.001.
    static bool frameIsAtRest(const FrameState& frame);

    // The surface's style from the defaults: tuning, band count, notch geometry or the fit into a tray's
    // cell, colours (the adaptive accent over the presenter's background, where known).
    void rebuildStyle(Surface& surface) const;
    // The surface's images at its visualiser's pixel size, or the square of its cell; images that
    // already fit are kept.
    void ensureBuffers(Surface& surface) const;
    // Measures a surface with a presenter again and draws at once; one without is left alone.
    void onGeometryChanged(Surface& surface);
    // Restyles (and re-measures, with a presenter) and draws at once, after a tuning or look change.
    void refreshSurface(Surface& surface);
    // One tick: the newest frame drawn, glowed and presented, unless nothing new arrived.
    void onFrameDue(Surface& surface);
    // With a one-frame capture asked for: fails the run when nothing was written in time.
    void startShotDeadline();

    // A one-frame capture that has written nothing this long after start fails.
    static constexpr int kShotTimeoutMs = 30000;
    // The sequence number from which a frame is worth capturing: about two seconds of analysis.
    static constexpr std::uint32_t kShotFirstSeq = 121;

Q_SIGNALS:
    // The surface's clock was stopped after its fifth new frame at rest in a row.
    void cameToRest(sonarglow::Surface& surface);
    // A frame was drawn into the image (and handed to the surface's presenter, if it has one).
    void frameDrawn(const sonarglow::Surface& surface, const sonarglow::FrameState& frame, const QImage& image);

private:
    // Height, ratio, style, width and images from the presenter; then the next tick draws.
    void measureSurface(Surface& surface);
    void writeShot(const Surface& surface, const QImage& image);

    const AppOptions& m_options;
    const Settings& m_settings;
    const LookTuning& m_tuning;
    const DspWorker* m_worker = nullptr;
    GpuPost m_gpuPost;
    bool m_shotTaken = false;
};

} // namespace sonarglow
