#include "app/App.h"

#include "analysis/DspWorker.h"
#include "capture/AudioController.h"
#include "capture/AudioSource.h"
#include "services/Analytics.h"
#include "services/AppUpdater.h"
#include "services/Relaunch.h"
#include "surfaces/PanelPresenter.h"
#include "surfaces/NotchPresenter.h"
#include "tools/DebugHud.h"
#include "tools/VisualiserControls.h"
#include "visualisers/Looks.h"
#include "visualisers/Palette.h"
#include "visualisers/StrandRenderer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QVBoxLayout>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {

// Integer environment switch in base 10 ("010" is 10, "0x10" is not a number).
bool integerSwitch(const char* name, int* value)
{
    bool ok = false;
    const int parsed = qEnvironmentVariable(name).trimmed().toInt(&ok, 10);
    if (ok)
        *value = parsed;
    return ok;
}

} // namespace

// ---- construction, start and stop -------------------------------------------------------------------

App::App(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_settings(this, QStringLiteral("sonarglow"))
    , m_audioController(std::make_unique<AudioController>(nullptr))
{
    m_dspThread.setObjectName(QStringLiteral("sonarglow.dsp"));

    m_strands = m_settings.strands();
    m_ridge = m_settings.ridge();
    m_lines = m_settings.lines();
    m_mirror = m_settings.mirror();
    m_ring = m_settings.ring();

    for (const Look& look : Looks::all())
        m_blooms.insert(look.id, m_settings.bloom(look.id, defaultBloomFor(look.id)));

    // A run-only override of the strand count; it reaches the preferences only through the tuning panel.
    int strandCount = 0;
    if (integerSwitch("SONARGLOW_STRANDS", &strandCount) && strandCount >= 1)
        m_strands.count = strandCount;
}

bool App::start()
{
    m_analytics = Analytics::create(this);
    if (m_analytics && m_analytics->enabled()) {
        m_analytics->property(QStringLiteral("app_version"), QStringLiteral("0.3.0"));
        m_analytics->property(QStringLiteral("os"), QSysInfo::productType());
        m_analytics->property(QStringLiteral("os_version"), QSysInfo::productVersion());
        m_analytics->property(QStringLiteral("look"), m_settings.vizStyle());
        m_analytics->property(QStringLiteral("gradient"), m_settings.gradientId());
        m_analytics->event(QStringLiteral("launch"), {});
    }
    if (m_analytics)
        connect(m_analytics, &Analytics::enabledChanged, this, &App::refreshMenu);
    connect(&m_settings, &Settings::welcomeAtStartupChanged, this, [this](bool on) {
        if (m_analytics)
            m_analytics->event(QStringLiteral("welcome_at_startup_toggled"),
                               {{QStringLiteral("on"), on ? QStringLiteral("1") : QStringLiteral("0")}});
        refreshMenu();
    });
    m_updater = AppUpdater::create(this);
    if (m_updater)
        connect(m_updater, &AppUpdater::canCheckForUpdatesChanged, this, [this] { refreshMenu(); });

    if (m_options.source == QLatin1String("list")) {
        listOutputDevices();
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return true;
    }

    AudioSource* capture = source();
    m_dspWorker = new DspWorker;
    m_dspWorker->ring = capture->ring();
    m_dspWorker->fakeAudio = m_options.fakeAudio;
    m_dspWorker->micRing = capture->micRing();
    m_dspWorker->moveToThread(&m_dspThread);

    connect(&m_dspThread, &QThread::finished, m_dspWorker, &QObject::deleteLater);
    // The synthetic signal is analysed at 48000 Hz, epoch 1, whatever the capture reports later.
    if (!m_options.fakeAudio)
        connect(m_audioController.get(), &AudioController::formatChanged, m_dspWorker, &DspWorker::setFormat);
    connect(m_audioController.get(), &AudioController::permissionChanged, this, &App::onPermissionChanged);
    connect(m_dspWorker, &DspWorker::audioBecameActive, this, &App::onAudioBecameActive);
    connect(m_dspWorker, &DspWorker::audioBecameSilent, this, &App::onAudioBecameSilent);
    connect(m_dspWorker, &DspWorker::silenceRunChanged, m_audioController.get(), &AudioController::noteSilenceRun);

    m_dspThread.start(QThread::InheritPriority);

    const QString sourceDevice = m_options.source.isEmpty() ? m_settings.sourceDeviceUid() : m_options.source;
    if (!sourceDevice.isEmpty())
        capture->setSourceDeviceUid(sourceDevice);

    m_audioController->start();

    if (m_settings.inputEnabled() && !capture->setInputEnabled(true))
        m_settings.setInputEnabled(false);

    sendFormatToWorker();
    QMetaObject::invokeMethod(m_dspWorker, &DspWorker::start, Qt::QueuedConnection);

    if (qEnvironmentVariableIsSet("SONARGLOW_METER_DEBUG")) {
        auto* meterTimer = new QTimer(this);
        meterTimer->setInterval(2000);
        connect(meterTimer, &QTimer::timeout, this, &App::meterDebugTick);
        meterTimer->start();
    }

    if (m_options.verifyAudio) {
        auto* verifyTimer = new QTimer(this);
        verifyTimer->setInterval(250);
        connect(verifyTimer, &QTimer::timeout, this, &App::verifyTick);
        verifyTimer->start();
        return true;
    }

    if (!m_options.windowed) {
        NotchPresenter::setFakeNotch(m_options.fakeNotch);
        m_notchWasAvailable = notchAvailable();
        reviewSurfaces();
        if (m_surfaces.empty()) {
            qCritical("sonarglow: could not create a menu bar item");
            return false;
        }
    }

    if (m_options.windowed || m_options.hud)
        showDiagnostics();
    if (m_options.windowed)
        makeWindowedSurface();
    startShotDeadline();
    return true;
}

App::~App()
{
    for (const auto& surface : m_surfaces) {
        if (surface->presenter)
            surface->presenter->stopClock();
    }
    m_audioController->stop();
    if (m_dspThread.isRunning()) {
        QMetaObject::invokeMethod(m_dspWorker, &DspWorker::stop, Qt::BlockingQueuedConnection);
        m_dspThread.quit();
        m_dspThread.wait();
    }
    for (const auto& surface : m_surfaces) {
        if (surface->presenter)
            surface->presenter->remove();
    }
    // The worker deleted itself when its thread finished; the members go in reverse order.
    m_dspWorker = nullptr;
}

void App::relaunch()
{
    relaunchApp();
}

AudioSource* App::source() const
{
    return m_audioController ? m_audioController->source() : nullptr;
}

void App::sendFormatToWorker()
{
    if (!m_dspWorker)
        return;
    double rate = 48000.0;
    uint epoch = 1;
    if (!m_options.fakeAudio) {
        rate = source()->sampleRate();
        epoch = source()->formatEpoch();
    }
    DspWorker* worker = m_dspWorker;
    QMetaObject::invokeMethod(worker, [worker, rate, epoch] { worker->setFormat(rate, epoch); },
                              Qt::QueuedConnection);
}

// ---- diagnostic modes: output-device list, verify audio, meter debug --------------------------------

QString App::deviceLine(const QString& name, const QString& uid, bool isDefault)
{
    const QString marker = isDefault ? QStringLiteral("OUTPUT") : QStringLiteral("-");
    return marker.leftJustified(8) + QLatin1Char(' ') + name.leftJustified(34) + QLatin1Char(' ') + uid;
}

void App::listOutputDevices()
{
    for (const AudioDevice& device : source()->audioDevices())
        qInfo("%s", qUtf8Printable(deviceLine(device.name, device.uid, device.isDefault)));
}

int App::loudestBand(const FrameState& frame)
{
    const int count = std::clamp(frame.bandCount, 0, int(std::size(frame.bands)));
    if (count < 2)
        return 0;
    int loudest = 0;
    for (int i = 1; i < count; ++i) {
        if (frame.bands[i] > frame.bands[loudest])
            loudest = i;
    }
    return loudest;
}

QString App::verifyLine(const FrameState& frame, quint64 callbacks, quint64 overruns, quint64 micQueue)
{
    const int band = loudestBand(frame);
    return QString::asprintf("rms %7.1f dB   agc %5.1f dB   presence %4.2f   loudest band %2d (%.2f)   "
                             "callbacks %llu   overruns %llu   mic queue %llu",
                             double(frame.levelDb), double(frame.agcGainDb), double(frame.presence), band,
                             double(frame.bands[band]), static_cast<unsigned long long>(callbacks),
                             static_cast<unsigned long long>(overruns), static_cast<unsigned long long>(micQueue));
}

void App::verifyTick()
{
    FrameState frame;
    if (!m_dspWorker->latestFrame(frame))
        return;
    AudioSource* capture = source();
    qInfo("%s", qUtf8Printable(verifyLine(frame, capture->callbackCount(), capture->overrunCount(),
                                          capture->micBacklogFrames())));
    if (m_verifyTicks++ > 18) {
        qInfo("capture: %s", qUtf8Printable(capture->captureDescription()));
        // Nothing captured is a failure, not a successful check. Sequence numbers only grow, so a last
        // frame with sequence 0 means no frame was ever analysed.
        const bool captured = frame.seq != 0 && capture->callbackCount() > 0;
        QCoreApplication::exit(captured ? 0 : 1);
    }
}

QString App::playingText(const QList<AudioProcess>& processes)
{
    QList<AudioProcess> playing;
    for (const AudioProcess& process : processes) {
        if (!process.name.isEmpty() && process.audible)
            playing.append(process);
    }
    std::sort(playing.begin(), playing.end(),
              [](const AudioProcess& a, const AudioProcess& b) { return a.levelDb > b.levelDb; });
    QStringList entries;
    for (const AudioProcess& process : playing)
        entries.append(QStringLiteral("%1 %2 dB").arg(process.name, QString::number(process.levelDb, 'f', 1)));
    return entries.isEmpty() ? QStringLiteral("(nothing)") : entries.join(QStringLiteral(", "));
}

void App::meterDebugTick()
{
    qInfo("sonarglow: playing: %s", qUtf8Printable(playingText(source()->audioProcesses())));
}

QString App::captureStatus() const
{
    const AudioSource* capture = source();
    if (!capture)
        return {};
    return captureStatusText(capture->captureDescription(), capture->sampleRate());
}

QString App::captureStatusText(const QString& description, double sampleRate)
{
    // One pass, so a device name holding "%2" stays as it is.
    return QStringLiteral("Capture: %1 \u00B7 Rate: %2 Hz").arg(description, QString::number(sampleRate, 'f', 0));
}

// ---- frame path and surface styles -----------------------------------------------------------------

std::unique_ptr<Visualiser> App::makeVisualiser(const QString& id)
{
    const Look* look = Looks::find(id);
    if (!look)
        return Looks::fallback().make();
    // The GPU looks share one context; the strands renderer's probe of it answers for all of them.
    if (look->needsGpu && !StrandRenderer::isAvailable()) {
        qWarning("sonarglow: no GPU available for the %s look, using bars", qPrintable(look->id));
        return Looks::fallback().make();
    }
    return look->make();
}

RenderStyle::Bloom App::defaultBloomFor(const QString& id)
{
    const Look* look = Looks::find(id);
    RenderStyle::Bloom bloom;
    bloom.enabled = look && look->glowsByDefault;
    return bloom;
}

QString App::activeVizId() const
{
    return m_options.viz.isEmpty() ? m_settings.vizStyle() : m_options.viz;
}

RenderStyle::Bloom App::bloomFor(const QString& id) const
{
    const auto found = m_blooms.constFind(id);
    return found != m_blooms.cend() ? *found : defaultBloomFor(id);
}

void App::applyNotchGeometry(RenderStyle& style, double availableWidthPt, bool expanded)
{
    constexpr int kBars = 28;
    const double width = std::isfinite(availableWidthPt) ? availableWidthPt : 0.0;
    style.barCount = kBars;
    style.padTop = 2.0;
    style.padBottom = 3.0;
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

void App::rebuildStyle(Surface& surface)
{
    RenderStyle& style = surface.style;
    style = RenderStyle();
    style.strands = m_strands;
    style.ridge = m_ridge;
    style.lines = m_lines;
    style.mirror = m_mirror;
    style.ring = m_ring;
    style.bloom = bloomFor(activeVizId());

    auto* panel = surface.isNotch ? qobject_cast<PanelPresenter*>(surface.presenter.get()) : nullptr;
    if (panel) {
        applyNotchGeometry(style, panel->availableWidthPt(), panel->isExpanded());
    } else {
        const bool compact = m_settings.compact() || (surface.presenter && surface.presenter->prefersCompact());
        style.barCount = compact ? 14 : 28;
    }

    const QColor accent = QGuiApplication::palette().color(QPalette::WindowText);
    const QString preset = m_options.gradient.isEmpty() ? m_settings.gradientId() : m_options.gradient;
    Palette::applyTo(style, preset, accent);
    style.idleOpacity = 0.35;
    if (surface.isNotch)
        style.shadow = false;
}

void App::ensureBuffers(Surface& surface)
{
    if (!surface.visualiser)
        return;
    const QSize size = surface.visualiser->pixelSize(surface.style, surface.heightPt, surface.devicePixelRatio);
    for (QImage& image : surface.frames) {
        if (image.size() != size || image.format() != QImage::Format_ARGB32_Premultiplied)
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
}

void App::measureSurface(Surface& surface)
{
    surface.heightPt = surface.presenter->heightPt();
    surface.devicePixelRatio = surface.presenter->devicePixelRatio() * m_options.previewScale;
    rebuildStyle(surface);
    surface.presenter->setWidthPt(surface.visualiser->widthPt(surface.style, surface.heightPt));
    ensureBuffers(surface);
}

void App::onGeometryChanged(Surface& surface)
{
    if (!surface.presenter)
        return;
    measureSurface(surface);
    surface.lastFrameSeq = 0;
    surface.forceDraw = true;
    onFrameDue(surface);
}

void App::refreshSurface(Surface& surface)
{
    if (surface.presenter) {
        measureSurface(surface);
    } else {
        rebuildStyle(surface);
        ensureBuffers(surface);
    }
    surface.lastFrameSeq = 0;
    surface.forceDraw = true;
    onFrameDue(surface);
}

bool App::frameIsAtRest(const FrameState& frame) const
{
    if (frame.presence > 0.0f)
        return false;
    const int count = std::min(int(frame.bandCount), FrameState::kMaxBands);
    for (int i = 0; i < count; ++i) {
        if (frame.bands[i] > 0.001f || frame.peaks[i] > 0.001f)
            return false;
    }
    return true;
}

void App::onFrameDue(Surface& surface)
{
    if (surface.presenter && !surface.presenter->isVisibleOnScreen())
        return;
    // Before the worker exists (or while it has published nothing) this stays the blank frame.
    FrameState frame;
    if (m_dspWorker && !m_dspWorker->latestFrame(frame))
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
        surface.restFrames = 0;
        if (surface.isNotch && m_notchSurface)
            setNotchTabVisible(false);
    }

    QImage& image = surface.frames[surface.front];
    surface.front = (surface.front + 1) % Surface::kBuffers;
    if (image.isNull() || !surface.visualiser)
        return;
    surface.visualiser->render(frame, surface.style, surface.heightPt, surface.devicePixelRatio, image);
    m_gpuPost.apply(image, surface.style.bloom);
    if (surface.presenter)
        surface.presenter->present(image);
    if (m_hud && !m_surfaces.empty() && m_surfaces.front().get() == &surface) {
        m_hud->setFrame(frame);
        m_hud->setPreview(image);
    }
    if (!m_options.shotPath.isEmpty() && !m_shotTaken && frame.seq >= kShotFirstSeq)
        writeShot(surface, image);
}

void App::writeShot(const Surface& surface, const QImage& image)
{
    m_shotTaken = true;
    const QByteArray path = m_options.shotPath.toLocal8Bit();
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

void App::startShotDeadline()
{
    if (m_options.shotPath.isEmpty())
        return;
    int timeoutMs = kShotTimeoutMs;
    int requested = 0;
    if (integerSwitch("SONARGLOW_SHOT_TIMEOUT_MS", &requested) && requested >= 1)
        timeoutMs = requested;
    QTimer::singleShot(timeoutMs, this, [this, timeoutMs] {
        if (m_shotTaken)
            return;
        m_shotTaken = true;
        qWarning("sonarglow: could not write %s: no frame to capture within %g s",
                 qPrintable(m_options.shotPath), timeoutMs / 1000.0);
        QCoreApplication::exit(1);
    });
}

void App::onAudioBecameActive()
{
    startStoppedClocks();
}

void App::startStoppedClocks()
{
    for (const auto& surface : m_surfaces) {
        if (surface->presenter && !surface->presenter->isClockRunning())
            surface->presenter->startClock();
    }
    if (m_notchSurface) {
        if (auto* panel = qobject_cast<PanelPresenter*>(m_notchSurface->presenter.get()))
            panel->setTabVisible(true);
    }
}

void App::setNotchTabVisible(bool visible)
{
    if (!m_notchSurface)
        return;
    auto* panel = qobject_cast<PanelPresenter*>(m_notchSurface->presenter.get());
    if (!panel)
        return;
    panel->setTabVisible(visible || !m_settings.notchAutoHide() || m_barObscured);
}

void App::showDiagnostics()
{
    m_hud = std::make_unique<DebugHud>(nullptr);
    m_hud->setSource(source());
    connectControls(m_hud->controls());
    m_hud->show();
}

void App::makeWindowedSurface()
{
    auto made = std::make_unique<Surface>();
    Surface* surface = made.get();
    surface->heightPt = 22.0;
    surface->devicePixelRatio = 2.0 * m_options.previewScale;
    surface->visualiser = makeVisualiser(activeVizId());
    m_surfaces.push_back(std::move(made));
    rebuildStyle(*surface);
    ensureBuffers(*surface);

    m_frameTimer = new QTimer(this);
    m_frameTimer->setTimerType(Qt::PreciseTimer);
    m_frameTimer->setInterval(16);
    connect(m_frameTimer, &QTimer::timeout, this, [this, surface] { onFrameDue(*surface); });
    m_frameTimer->start();
}

// ---- tuning panels ----------------------------------------------------------------------------------

VisualiserControls* App::hudPanel() const
{
    return m_hud ? m_hud->controls() : nullptr;
}

void App::connectControls(VisualiserControls* panel)
{
    if (!panel)
        return;
    panel->setVisualiser(activeVizId());
    panel->setPreviewScale(m_options.previewScale);
    panel->setStrands(m_strands);
    panel->setRidge(m_ridge);
    panel->setLines(m_lines);
    panel->setMirror(m_mirror);
    panel->setRing(m_ring);
    panel->setBloom(bloomFor(activeVizId()));

    connect(panel, &VisualiserControls::visualiserRequested, this, [this](const QString& id) {
        m_options.viz = id;
        m_settings.setVizStyle(id);
        for (const auto& surface : m_surfaces) {
            surface->visualiser = makeVisualiser(id);
            refreshSurface(*surface);
        }
        startStoppedClocks();
        for (VisualiserControls* each : {hudPanel(), m_settingsPanel}) {
            if (each) {
                each->setVisualiser(id);
                each->setBloom(bloomFor(id));
            }
        }
    });
    connect(panel, &VisualiserControls::previewScaleRequested, this, [this](double scale) {
        m_options.previewScale = scale;
        for (const auto& surface : m_surfaces) {
            if (!surface->presenter)
                surface->devicePixelRatio = 2.0 * scale;
            refreshSurface(*surface);
        }
        startStoppedClocks();
    });
    connect(panel, &VisualiserControls::strandsRequested, this, [this, panel](const RenderStyle::Strands& block) {
        m_strands = block;
        m_settings.setStrands(block);
        applyVisualiserTuning(panel);
    });
    connect(panel, &VisualiserControls::ridgeRequested, this, [this, panel](const RenderStyle::Ridge& block) {
        m_ridge = block;
        m_settings.setRidge(block);
        applyVisualiserTuning(panel);
    });
    connect(panel, &VisualiserControls::linesRequested, this, [this, panel](const RenderStyle::Lines& block) {
        m_lines = block;
        m_settings.setLines(block);
        applyVisualiserTuning(panel);
    });
    connect(panel, &VisualiserControls::mirrorRequested, this, [this, panel](const RenderStyle::Mirror& block) {
        m_mirror = block;
        m_settings.setMirror(block);
        applyVisualiserTuning(panel);
    });
    connect(panel, &VisualiserControls::ringRequested, this, [this, panel](const RenderStyle::Ring& block) {
        m_ring = block;
        m_settings.setRing(block);
        applyVisualiserTuning(panel);
    });
    connect(panel, &VisualiserControls::bloomRequested, this, [this, panel](const RenderStyle::Bloom& block) {
        const QString id = activeVizId();
        m_blooms.insert(id, block);
        m_settings.setBloom(id, block);
        applyVisualiserTuning(panel);
    });
    connect(panel, &VisualiserControls::resetRequested, this, [this] {
        m_settings.resetVisualiserParameters();
        m_strands = {};
        m_ridge = {};
        m_lines = {};
        m_mirror = {};
        m_ring = {};
        m_blooms.clear();
        applyVisualiserTuning(nullptr);
    });
}

void App::syncControls(VisualiserControls* sender, VisualiserControls* panel)
{
    if (!panel || panel == sender)
        return;
    panel->setStrands(m_strands);
    panel->setRidge(m_ridge);
    panel->setLines(m_lines);
    panel->setMirror(m_mirror);
    panel->setRing(m_ring);
    panel->setBloom(bloomFor(activeVizId()));
}

void App::applyVisualiserTuning(VisualiserControls* sender)
{
    for (const auto& surface : m_surfaces)
        refreshSurface(*surface);
    startStoppedClocks();
    syncControls(sender, hudPanel());
    syncControls(sender, m_settingsPanel);
}

void App::showSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<QWidget>();
        m_settingsWindow->setWindowTitle(QStringLiteral("sonarglow settings"));
        auto* layout = new QVBoxLayout(m_settingsWindow.get());
        layout->setContentsMargins(18, 18, 18, 18);
        VisualiserControls::Options options;
        options.showPreviewScale = false;
        options.showReset = true;
        m_settingsPanel = new VisualiserControls(options, m_settingsWindow.get());
        layout->addWidget(m_settingsPanel);
        layout->addStretch();
        connectControls(m_settingsPanel);
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

// ---- surfaces and their review ----------------------------------------------------------------------

bool App::notchAvailable() const
{
    return NotchPresenter::isAvailable();
}

bool App::notchPanelWanted() const
{
    return notchAvailable() && (m_settings.useNotchPanel() || m_barObscured);
}

PanelPresenter* App::notchPresenter() const
{
    return m_notchSurface ? static_cast<PanelPresenter*>(m_notchSurface->presenter.get()) : nullptr;
}

void App::addSurface(std::unique_ptr<BarPresenter> presenter, bool isNotch)
{
    if (!presenter || !presenter->install())
        return;
    auto made = std::make_unique<Surface>();
    made->presenter = std::move(presenter);
    made->visualiser = makeVisualiser(activeVizId());
    made->isNotch = isNotch;
    Surface* surface = made.get();
    m_surfaces.push_back(std::move(made));

    BarPresenter* shown = surface->presenter.get();
    connect(shown, &BarPresenter::frameDue, this, [this, surface] { onFrameDue(*surface); });
    connect(shown, &BarPresenter::geometryChanged, this, [this, surface] { onGeometryChanged(*surface); });
    connect(shown, &BarPresenter::screenConfigurationChanged, this, &App::onDisplaysChanged);
    (isNotch ? m_notchSurface : m_barSurface) = surface;
    connect(shown, &BarPresenter::menuAboutToShow, this, &App::refreshMenu);
    connect(shown, &BarPresenter::menuActionTriggered, this, &App::onMenuAction);

    // Measure and draw once (a blank frame when nothing was analysed yet), then let the clock run.
    onGeometryChanged(*surface);
    shown->startClock();
}

void App::reviewSurfaces()
{
    if (m_options.windowed)
        return;
    const bool hadBar = m_barSurface != nullptr;
    const bool hadNotch = m_notchSurface != nullptr;

    if (!notchPanelWanted()) {
        if (!hadNotch && hadBar) {
            // The strip alone already stands.
            if (!m_barObscured)
                scheduleBarVerification();
            return;
        }
        if (!hadBar)
            addSurface(BarPresenter::create(this), false);
        if (m_barSurface && hadNotch)
            retireSurface(m_notchSurface);
    } else {
        if (hadNotch && !hadBar)
            return; // the panel alone already stands
        if (!hadNotch)
            addSurface(std::make_unique<NotchPresenter>(this), true);
        if (m_notchSurface) {
            if (hadBar)
                retireSurface(m_barSurface);
            notchPresenter()->setTabVisible(true);
        }
    }

    if (!m_barSurface && !m_notchSurface) {
        qCritical("sonarglow: no surface could be installed");
        return;
    }
    applyFrameRate();
    refreshMenu();
    qInfo("sonarglow: drawing in the %s", m_notchSurface ? "notch panel" : "menu bar");
    if (m_barSurface && !m_barObscured)
        scheduleBarVerification();
}

void App::scheduleSurfaceReview()
{
    if (m_options.windowed)
        return;
    if (!m_reviewTimer) {
        m_reviewTimer = new QTimer(this);
        m_reviewTimer->setSingleShot(true);
        m_reviewTimer->setInterval(250);
        connect(m_reviewTimer, &QTimer::timeout, this, &App::reviewSurfaces);
    }
    m_reviewTimer->start();
}

void App::scheduleBarVerification()
{
    if (!m_barSurface || m_barObscured)
        return;
    if (!m_barCheckTimer) {
        m_barCheckTimer = new QTimer(this);
        m_barCheckTimer->setSingleShot(true);
        m_barCheckTimer->setInterval(600);
        connect(m_barCheckTimer, &QTimer::timeout, this, &App::verifyBarSurface);
    }
    m_barCheckTimer->start();
}

void App::verifyBarSurface()
{
    if (!m_barSurface || !m_barSurface->presenter || m_barObscured || !m_barSurface->presenter->isObscured())
        return;
    m_barObscured = true;
    qWarning("sonarglow: the status item is not reachable in this menu bar; drawing in the notch instead, "
             "with the tab held out");
    reviewSurfaces();
    if (m_notchSurface)
        notchPresenter()->setTabVisible(true);
}

void App::retireSurface(Surface*& surface)
{
    if (!surface)
        return;
    Surface* leaving = surface;
    surface = nullptr;
    const auto found = std::find_if(m_surfaces.begin(), m_surfaces.end(),
                                    [leaving](const auto& live) { return live.get() == leaving; });
    if (found == m_surfaces.end())
        return;
    // It draws no more from now on; its menu, should one be open, still reaches the controller.
    if (BarPresenter* presenter = leaving->presenter.get()) {
        presenter->stopClock();
        disconnect(presenter, &BarPresenter::frameDue, this, nullptr);
        disconnect(presenter, &BarPresenter::geometryChanged, this, nullptr);
        disconnect(presenter, &BarPresenter::screenConfigurationChanged, this, nullptr);
    }
    m_retiredSurfaces.push_back(std::move(*found));
    m_surfaces.erase(found);
    QTimer::singleShot(0, this, &App::destroyRetiredSurfaces);
}

void App::destroyRetiredSurfaces()
{
    // A presenter whose menu is open is still inside that menu's callbacks: it waits until it closes.
    std::vector<std::unique_ptr<Surface>> leaving;
    std::vector<std::unique_ptr<Surface>> waiting;
    for (auto& retired : m_retiredSurfaces) {
        const bool menuOpen = retired->presenter && retired->presenter->isMenuOpen();
        (menuOpen ? waiting : leaving).push_back(std::move(retired));
    }
    m_retiredSurfaces = std::move(waiting);
    for (const auto& retired : leaving) {
        if (retired->presenter)
            retired->presenter->remove();
    }
    while (!leaving.empty())
        leaving.pop_back();
    if (!m_retiredSurfaces.empty())
        QTimer::singleShot(100, this, &App::destroyRetiredSurfaces);
}

void App::applyFrameRate()
{
    // No low-power detection on this platform yet, so the half rate never applies.
    const bool lowPowerMode = false;
    const int fps = m_settings.halfRateOnBattery() && lowPowerMode ? 30 : 60;
    for (const auto& surface : m_surfaces) {
        if (surface->presenter)
            surface->presenter->setPreferredFps(fps);
    }
}

void App::onDisplaysChanged()
{
    qInfo("sonarglow: displays changed, reviewing surfaces");
    noteDisplayChange();
    scheduleSurfaceReview();
}

void App::noteDisplayChange()
{
    const bool available = notchAvailable();
    if (available == m_notchWasAvailable)
        return;
    m_notchWasAvailable = available;
    m_barObscured = false;
}

// ---- menu -------------------------------------------------------------------------------------------

MenuModel App::menuModel() const
{
    MenuModel model;
    if (const AudioSource* capture = source()) {
        model.devices = capture->audioDevices();
        model.sourceUid = capture->sourceDeviceUid();
        model.processes = capture->audioProcesses();
        model.inputEnabled = capture->inputEnabled();
    }
    model.activeViz = activeVizId();
    model.gradientId = m_settings.gradientId();
    model.gpuLooksAvailable = StrandRenderer::isAvailable();
    model.notchAvailable = notchAvailable();
    model.notchInUse = m_notchSurface != nullptr;
    model.barObscured = m_barObscured;
    model.compact = m_settings.compact();
    model.notchAutoHide = m_settings.notchAutoHide();
    model.captureRetries = m_audioController->retries();
    model.hasUpdater = m_updater != nullptr;
    model.canCheckForUpdates = m_updater && m_updater->canCheckForUpdates();
    // No login item on this platform yet: its entry stays out.
    model.loginItemSupported = false;
    model.welcomeAtStartup = m_settings.welcomeAtStartup();
    model.hasAnalytics = m_analytics != nullptr;
    model.analyticsEnabled = m_analytics && m_analytics->enabled();
    return model;
}

QList<MenuItem> App::buildMenu() const
{
    return menuModel().build();
}

void App::refreshMenu()
{
    const QList<MenuItem> menu = buildMenu();
    for (const auto& surface : m_surfaces) {
        if (surface->presenter)
            surface->presenter->setMenu(menu);
    }
    if (PanelPresenter* panel = notchPresenter()) {
        if (const AudioSource* capture = source())
            panel->setDevices(capture->audioDevices(), capture->sourceDeviceUid());
    }
}

void App::onMenuAction(const QString& actionId)
{
    const auto record = [this](const QString& name, const QMap<QString, QVariant>& segmentation) {
        if (m_analytics)
            m_analytics->event(name, segmentation);
    };

    if (actionId.startsWith(QLatin1String("source:"))) {
        const QString uid = actionId.mid(7);
        record(QStringLiteral("source_picked"), {{QStringLiteral("specific"), !uid.isEmpty()}});
        m_settings.setSourceDeviceUid(uid);
        if (AudioSource* capture = source())
            capture->setSourceDeviceUid(uid);
        // With the synthetic signal the worker keeps its own format.
        sendFormatToWorker();
        startStoppedClocks();
    } else if (actionId.startsWith(QLatin1String("viz:"))) {
        const QString id = actionId.mid(4);
        record(QStringLiteral("look_changed"), {{QStringLiteral("look"), id}});
        if (m_analytics)
            m_analytics->property(QStringLiteral("look"), id);
        m_settings.setVizStyle(id);
        for (const auto& surface : m_surfaces) {
            surface->visualiser = makeVisualiser(id);
            refreshSurface(*surface);
        }
        startStoppedClocks();
    } else if (actionId.startsWith(QLatin1String("gradient:"))) {
        m_settings.setGradientId(actionId.mid(9));
        for (const auto& surface : m_surfaces)
            rebuildStyle(*surface);
        startStoppedClocks();
    } else if (actionId == QLatin1String("toggle-compact")) {
        m_settings.setCompact(!m_settings.compact());
        for (const auto& surface : m_surfaces) {
            if (surface->presenter)
                onGeometryChanged(*surface);
        }
        startStoppedClocks();
    } else if (actionId == QLatin1String("toggle-notch")) {
        // The toggle follows what is on screen, not the stored value.
        m_settings.setUseNotchPanel(m_notchSurface == nullptr);
        m_barObscured = false;
        scheduleSurfaceReview();
    } else if (actionId == QLatin1String("toggle-auto-hide")) {
        m_settings.setNotchAutoHide(!m_settings.notchAutoHide());
        if (m_notchSurface)
            setNotchTabVisible(true);
        startStoppedClocks();
    } else if (actionId == QLatin1String("toggle-input")) {
        if (AudioSource* capture = source()) {
            if (!capture->inputEnabled()) {
                const bool on = capture->setInputEnabled(true);
                m_settings.setInputEnabled(on);
                if (!on)
                    qWarning("sonarglow: could not start input capture");
            } else {
                capture->setInputEnabled(false);
                m_settings.setInputEnabled(false);
            }
        }
        startStoppedClocks();
    } else if (actionId == QLatin1String("request-permission")) {
        m_audioController->requestPermission();
    } else if (actionId == QLatin1String("restart")) {
        relaunch();
    } else if (actionId == QLatin1String("settings")) {
        showSettings();
    } else if (actionId == QLatin1String("show-splash")) {
        emit splashRequested();
    } else if (actionId == QLatin1String("check-for-updates")) {
        if (m_updater)
            m_updater->checkForUpdates();
    } else if (actionId == QLatin1String("welcome")) {
        emit welcomeRequested();
    } else if (actionId == QLatin1String("toggle-welcome-at-startup")) {
        m_settings.setWelcomeAtStartup(!m_settings.welcomeAtStartup());
    } else if (actionId == QLatin1String("toggle-analytics")) {
        if (m_analytics)
            m_analytics->setEnabled(!m_analytics->enabled());
        refreshMenu();
    } else if (actionId == QLatin1String("quit")) {
        QCoreApplication::quit();
    }
    // "toggle-login" does nothing while this platform has no login item, like any unknown id.
}

// ---- slots -----------------------------------------------------------------------------------------

void App::onPermissionChanged(int state)
{
    if (m_dspWorker) {
        DspWorker* worker = m_dspWorker;
        QMetaObject::invokeMethod(worker, [worker, state] { worker->setPermissionState(state); },
                                  Qt::QueuedConnection);
    }
    if (state == int(PermissionState::LikelyDenied))
        qWarning("sonarglow: system audio access appears to be denied. Open the menu bar item to grant it.");
    refreshMenu();
}

void App::onAudioBecameSilent()
{
    // Stopping the clocks is the frame path's rest detection.
}

} // namespace sonarglow
