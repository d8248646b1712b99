/*
 * Takes a surface from measurement to a drawn image: its size and style are worked out, its
 * buffers are fitted to them, and each due frame is rendered, given its glow and presented.
 * Geometry changes and refreshes measure again and force a drawing, while ordinary clock ticks
 * draw only when the worker has a new frame. Once the sound has died away the surface's clock is
 * stopped and a signal tells the listeners. The one-frame capture uses the same path, writes the
 * first frame late enough in the sequence and quits, with a deadline in case none comes.
 */
#include "app/FramePath.h"

#include "analysis/DspWorker.h"
#include "app/IntegerSwitch.h"
#include "app/LookTuning.h"
#include "app/Settings.h"
#include "app/TerminationSignals.h"
#include "capture/LogText.h"
#include "surfaces/PanelPresenter.h"
#include "visualisers/AdaptiveAccent.h"
#include "visualisers/Looks.h"
#include "visualisers/Palette.h"
#include "visualisers/SquareCell.h"
#include "visualisers/StrandRenderer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace sonarglow {

FramePath::FramePath(const AppOptions& options, const Settings& settings, const LookTuning& tuning)
    : m_options(options)
    , m_settings(settings)
    , m_tuning(tuning)
{
}

FramePath::~FramePath() = default;

void FramePath::setWorker(const DspWorker* worker)
{
    m_worker = worker;
}

std::unique_ptr<Visualiser> FramePath::makeVisualiser(const QString& id)
{
    const Look* look = Looks::find(id);
    // An unknown id falls back without a warning; a known look that lacks its GPU is reported.
    if (!look)
        return Looks::fallback().make();
    // The GPU looks share one context; the strands renderer's probe of it answers for all of them.
    if (look->needsGpu && !StrandRenderer::isAvailable()) {
        qWarning("sonarglow: no GPU available for the %s look, using bars", qPrintable(look->id));
        return Looks::fallback().make();
    }
    return look->make();
}

void FramePath::applyNotchGeometry(RenderStyle& style, double availableWidthPt, bool expanded)
{
    constexpr int kBars = 28;
    const double width = std::isfinite(availableWidthPt) ? availableWidthPt : 0.0;
    style.barCount = kBars;
    style.padTop = 2.0;
    style.padBottom = 3.0;
    // 28 bars and 27 gaps of equal width make 55 units. A width of 500 pt would give 9.09 pt each,
    // held to 7; the bars then take 385 pt and 57.5 pt is left on either side. A width that is not
    // finite counts as 0 and gives the minimum, 2 pt bars with 4 pt at the sides.
    style.barWidth = std::clamp(width / (2 * kBars - 1), 2.0, 7.0);
    style.gap = style.barWidth;
    style.peakRadius = std::max(style.barWidth * 0.45, 1.0);
    if (expanded) {
        style.minBarHeight = style.barWidth;
        style.padTop = 4.0;
        style.padBottom = 5.0;
    }
    const double bars = kBars * style.barWidth + (kBars - 1) * style.gap;
    style.padLeft = style.padRight = std::max((width - bars) / 2.0, 4.0);
}

void FramePath::rebuildStyle(Surface& surface) const
{
    RenderStyle& style = surface.style;
    // Starting from the defaults leaves nothing behind from an earlier layout. The steps after the
    // tuning come later on purpose, as they overwrite what they set: geometry, colours, idle
    // opacity and the notch's shadow.
    style = RenderStyle();
    m_tuning.applyTo(style);

    // The cast gives null for a missing presenter or one of another kind; a notch surface then
    // gets the cell or strip layout, but still loses its shadow below.
    auto* panel = surface.isNotch ? qobject_cast<PanelPresenter*>(surface.presenter.get()) : nullptr;
    if (panel) {
        applyNotchGeometry(style, panel->availableWidthPt(), panel->isExpanded());
    } else if (surface.cellPt > 0.0) {
        SquareCell::applyTo(style, surface.cellPt, surface.devicePixelRatio, m_settings.compact());
    } else {
        const bool compact = m_settings.compact() || (surface.presenter && surface.presenter->prefersCompact());
        style.barCount = compact ? 14 : 28;
    }

    // The adaptive looks take the colour of the text a bar shows over the item's background.
    const std::optional<QColor> background =
        surface.presenter ? surface.presenter->backgroundColour() : std::nullopt;
    const QColor accent = AdaptiveAccent::over(QGuiApplication::palette().color(QPalette::WindowText), background);
    // The command line's preset wins for this run and is not written to the settings.
    const QString preset = m_options.gradient.isEmpty() ? m_settings.gradientId() : m_options.gradient;
    Palette::applyTo(style, preset, accent);
    style.idleOpacity = 0.35;
    if (surface.isNotch)
        style.shadow = false;
}

void FramePath::ensureBuffers(Surface& surface) const
{
    if (!surface.visualiser)
        return;
    const QSize size = surface.cellPt > 0.0
        ? SquareCell::pixelSize(surface.cellPt, surface.devicePixelRatio)
        : surface.visualiser->pixelSize(surface.style, surface.heightPt, surface.devicePixelRatio);
    // Buffers that already fit are kept, so calling this again with an unchanged geometry
    // allocates nothing.
    for (QImage& image : surface.frames) {
        if (image.size() != size || image.format() != QImage::Format_ARGB32_Premultiplied)
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
}

// The order matters: the style needs the cell size and pixel ratio, the width needs the finished
// style, and the buffers need all of them. The caller must have checked the presenter. The preview
// scale goes into the pixel ratio only, so a ratio of 2 at scale 3 draws 6 pixels per point while
// sizes in points stay the same.
void FramePath::measureSurface(Surface& surface)
{
    const double cell = surface.presenter->cellSizePt();
    surface.cellPt = cell > 0.0 && std::isfinite(cell) ? cell : 0.0;
    surface.heightPt = surface.cellPt > 0.0 ? surface.cellPt : surface.presenter->heightPt();
    surface.devicePixelRatio = surface.presenter->devicePixelRatio() * m_options.previewScale;
    rebuildStyle(surface);
    surface.presenter->setWidthPt(surface.cellPt > 0.0 ? surface.cellPt
                                                       : surface.visualiser->widthPt(surface.style, surface.heightPt));
    ensureBuffers(surface);
}

void FramePath::onGeometryChanged(Surface& surface)
{
    if (!surface.presenter)
        return;
    measureSurface(surface);
    surface.lastFrameSeq = 0;
    surface.forceDraw = true;
    onFrameDue(surface);
}

void FramePath::refreshSurface(Surface& surface)
{
    if (surface.presenter) {
        // Without a presenter nothing can be measured, so the surface's stored height and pixel
        // ratio are used as they are.
        measureSurface(surface);
    } else {
        rebuildStyle(surface);
        ensureBuffers(surface);
    }
    surface.lastFrameSeq = 0;
    surface.forceDraw = true;
    onFrameDue(surface);
}

bool FramePath::frameIsAtRest(const FrameState& frame)
{
    if (frame.presence > 0.0f)
        return false;
    const int count = std::min(int(frame.bandCount), FrameState::kMaxBands);
    for (int i = 0; i < count; ++i) {
        // Peaks count as well as bands: a band at 0 whose peak is still at 0.2 keeps the surface
        // moving until the peak has fallen too.
        if (frame.bands[i] > 0.001f || frame.peaks[i] > 0.001f)
            return false;
    }
    return true;
}

void FramePath::onFrameDue(Surface& surface)
{
    // Leaving before any state changes keeps a forced drawing pending until the surface is visible
    // again.
    if (surface.presenter && !surface.presenter->isVisibleOnScreen())
        return;
    // Before the worker exists (or while it has published nothing) this stays the blank frame.
    FrameState frame;
    if (m_worker && !m_worker->latestFrame(frame))
        return;
    // A sequence number alone cannot force a drawing: while no frame exists it is 0 on both sides.
    if (!surface.forceDraw && frame.seq == surface.lastFrameSeq)
        return;
    surface.forceDraw = false;
    surface.lastFrameSeq = frame.seq;

    if (!frameIsAtRest(frame)) {
        surface.restFrames = 0;
    } else if (surface.restFrames++ >= 4 && surface.presenter && m_options.shotPath.isEmpty()) {
        // The fifth frame at rest is still drawn; then the clock waits for audio. A one-frame capture
        // keeps it running, or silence would never reach the frame it waits for.
        surface.presenter->stopClock();
        // The count starts over, so a restarted clock again draws five resting frames before it
        // stops.
        surface.restFrames = 0;
        emit cameToRest(surface);
    }

    QImage& image = surface.frames[surface.front];
    surface.front = (surface.front + 1) % Surface::kBuffers;
    if (image.isNull() || !surface.visualiser)
        return;
    // The glow works on the image in place, so it must come after the rendering and before the
    // image is presented or written to the file.
    surface.visualiser->render(frame, surface.style, surface.heightPt, surface.devicePixelRatio, image);
    m_gpuPost.apply(image, surface.style.bloom);
    if (surface.presenter)
        surface.presenter->present(image);
    emit frameDrawn(surface, frame, image);
    if (!m_options.shotPath.isEmpty() && !m_shotTaken && frame.seq >= kShotFirstSeq)
        writeShot(surface, image);
}

void FramePath::writeShot(const Surface& surface, const QImage& image)
{
    // Set before the outcome is known, so that neither a later frame nor the deadline acts on the
    // capture a second time.
    m_shotTaken = true;
    const QByteArray path = logText(m_options.shotPath).toUtf8();
    // The image format follows from the path's suffix; the unaltered path is used here, and its
    // log form only in messages.
    if (!image.save(m_options.shotPath)) {
        // A capture that was not written is a failure, whatever else went right.
        qWarning("sonarglow: could not write %s", path.constData());
        QCoreApplication::exit(1);
        return;
    }
    qInfo("sonarglow: wrote %s (%dx%d px, %.1f x %.1f pt @ %.0fx)", path.constData(), image.width(), image.height(),
          surface.visualiser->widthPt(surface.style, surface.heightPt), surface.heightPt, surface.devicePixelRatio);
    QCoreApplication::exit(0);
}

void FramePath::startShotDeadline()
{
    if (m_options.shotPath.isEmpty())
        return;
    TerminationSignals::markOneShotMode();
    int timeoutMs = kShotTimeoutMs;
    int requested = 0;
    // An unreadable value or one below 1 leaves the default in force.
    if (integerSwitch("SONARGLOW_SHOT_TIMEOUT_MS", &requested) && requested >= 1)
        timeoutMs = requested;
    // Precise: the time-out the user asked for is never cut short by a coarse timer's slack.
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, this, [this, timeoutMs] {
        if (m_shotTaken)
            return;
        // Giving up also sets the flag, so a frame arriving late cannot write the file and ask for
        // exit status 0.
        m_shotTaken = true;
        qWarning("sonarglow: could not write %s: no frame to capture within %g s",
                 qUtf8Printable(logText(m_options.shotPath)), timeoutMs / 1000.0);
        QCoreApplication::exit(1);
    });
}

} // namespace sonarglow
