#include "app/App.h"

#include "analysis/DspWorker.h"
#include "capture/AudioController.h"
#include "capture/AudioSource.h"
#include "capture/SampleRing.h"
#include "platform/audio/WakeSignal.h"
#include "services/Analytics.h"
#include "services/AppUpdater.h"
#include "services/LoginItem.h"
#include "services/Relaunch.h"
#include "surfaces/BarPresenter.h"
#include "surfaces/NotchPresenter.h"
#include "surfaces/PanelPresenter.h"
#include "tools/DebugHud.h"
#include "tools/VisualiserControls.h"
#include "visualisers/StrandRenderer.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimer>

namespace sonarglow {

// ---- construction, start and stop -------------------------------------------------------------------

App::App(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_settings(this, QStringLiteral("sonarglow"))
    , m_tuning(m_options, m_settings)
    , m_framePath(m_options, m_settings, m_tuning)
    , m_audioController(std::make_unique<AudioController>(nullptr))
    , m_panels(m_options, m_tuning)
    , m_surfaces(m_options, m_settings, m_tuning, m_framePath)
{
    // Names the thread only; it is started in start(), after the worker has been moved to it.
    m_dspThread.setObjectName(QStringLiteral("sonarglow.dsp"));
    m_tuning.load();

    connect(&m_panels, &TuningPanels::lookRequested, this, &App::onLookRequested);
    connect(&m_panels, &TuningPanels::previewScaleRequested, this, &App::onPreviewScaleRequested);
    connect(&m_panels, &TuningPanels::tuningChanged, this, &App::applyVisualiserTuning);
    connect(&m_surfaces, &Surfaces::menuAboutToShow, this, [this] {
        // Set before the refresh, so that the very menu about to open is built with the GPU looks
        // probed.
        m_menuShown = true;
        refreshMenu();
    });
    connect(&m_surfaces, &Surfaces::menuActionTriggered, this, &App::onMenuAction);
    connect(&m_surfaces, &Surfaces::surfacesChanged, this, &App::refreshMenu);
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
        const int status = DiagnosticModes::listOutputDevices(*source()) ? 0 : 1;
        QTimer::singleShot(0, QCoreApplication::instance(), [status] { QCoreApplication::exit(status); });
        return true;
    }

    AudioSource* capture = source();
    m_dspWorker = new DspWorker;
    m_dspWorker->ring = capture->ring();
    m_dspWorker->fakeAudio = m_options.fakeAudio;
    m_dspWorker->micRing = capture->micRing();
    m_dspWorker->moveToThread(&m_dspThread);
    m_framePath.setWorker(m_dspWorker);

    connect(&m_dspThread, &QThread::finished, m_dspWorker, &QObject::deleteLater);
    // The synthetic signal is analysed at 48000 Hz, epoch 1, whatever the capture reports later.
    if (!m_options.fakeAudio)
        connect(m_audioController.get(), &AudioController::formatChanged, m_dspWorker, &DspWorker::setFormat);
    connect(m_audioController.get(), &AudioController::permissionChanged, this, &App::onPermissionChanged);
    connect(m_dspWorker, &DspWorker::audioBecameActive, this, &App::onAudioBecameActive);
    connect(m_dspWorker, &DspWorker::audioBecameSilent, this, &App::onAudioBecameSilent);
    // The controller only notes the run for its one-second poll, which is safe from the analysis thread:
    // a direct call spares the main thread a wake-up per analysed frame.
    connect(m_dspWorker, &DspWorker::silenceRunChanged, m_audioController.get(), &AudioController::noteSilenceRun,
            Qt::DirectConnection);

    // Sound after long silence wakes the analysis at once instead of at its next slow tick.
    auto* wake = new WakeSignal;
    wake->moveToThread(&m_dspThread);
    connect(&m_dspThread, &QThread::finished, wake, &QObject::deleteLater);
    connect(wake, &WakeSignal::woken, m_dspWorker, &DspWorker::wake);
    if (SampleRing* ring = capture->ring()) {
        ring->wakeContext = wake;
        ring->wake = &WakeSignal::notifyThunk;
    }

    m_dspThread.start(QThread::InheritPriority);

    const QString sourceDevice = m_options.source.isEmpty() ? m_settings.sourceDeviceUid() : m_options.source;
    if (!sourceDevice.isEmpty())
        capture->setSourceDeviceUid(sourceDevice);

    m_audioController->start();

    if (m_settings.inputEnabled() && !capture->setInputEnabled(true))
        m_settings.setInputEnabled(false);

    sendFormatToWorker();
    QMetaObject::invokeMethod(m_dspWorker, &DspWorker::start, Qt::QueuedConnection);

    if (qEnvironmentVariableIsSet("SONARGLOW_METER_DEBUG"))
        m_diagnostics.startMeterDebug(capture);

    if (m_options.verifyAudio) {
        m_diagnostics.startVerify(capture, m_dspWorker);
        return true;
    }

    if (!m_options.windowed) {
        NotchPresenter::setFakeNotch(m_options.fakeNotch);
        m_surfaces.reviewAtStart();
        if (m_surfaces.all().empty()) {
            qCritical("sonarglow: could not create the status item: there is no desktop to show it on");
            return false;
        }
    }

    if (m_options.windowed || m_options.hud)
        showDiagnostics();
    if (m_options.windowed)
        m_surfaces.addWindowedSurface();
    m_framePath.startShotDeadline();
    return true;
}

App::~App()
{
    // The clocks stop first, so they ask for no more frames while the parts that supply them are
    // being taken down.
    m_surfaces.stopClocks();
    m_audioController->stop();
    // The capture is stopped, so nothing calls the wake-up that goes with the analysis thread.
    if (SampleRing* ring = source() ? source()->ring() : nullptr)
        ring->wake = nullptr;
    if (m_dspThread.isRunning()) {
        // Waits until stop() has run on the analysis thread. That needs the thread's event loop,
        // so without the isRunning() check this call could block for ever. Only then is the loop
        // told to quit, and wait() returns once the thread has ended.
        QMetaObject::invokeMethod(m_dspWorker, &DspWorker::stop, Qt::BlockingQueuedConnection);
        m_dspThread.quit();
        m_dspThread.wait();
    }
    m_surfaces.removePresenters();
    // The worker deleted itself when its thread finished; the members go in reverse order.
    m_framePath.setWorker(nullptr);
    // The object is gone by now; a null pointer makes later calls of sendFormatToWorker() and
    // onPermissionChanged() skip it.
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
    // There is no worker before start() creates it, nor at any time in list mode.
    if (!m_dspWorker)
        return;
    double rate = 48000.0;
    uint epoch = 1;
    if (!m_options.fakeAudio) {
        rate = source()->sampleRate();
        epoch = source()->formatEpoch();
    }
    DspWorker* worker = m_dspWorker;
    // Rate and epoch are copied into the call, so the worker uses the values read here on the main
    // thread. With the worker as context, Qt drops the call if the worker is destroyed first.
    QMetaObject::invokeMethod(worker, [worker, rate, epoch] { worker->setFormat(rate, epoch); },
                              Qt::QueuedConnection);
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

void App::showDiagnostics()
{
    m_hud = std::make_unique<DebugHud>(nullptr);
    m_hud->setSource(source());
    DebugHud* hud = m_hud.get();
    // The HUD is also the context object of the connection, so Qt removes it together with the HUD
    // and the captured pointer is not used afterwards.
    connect(&m_surfaces, &Surfaces::previewDrawn, hud, [hud](const FrameState& frame, const QImage& image) {
        hud->setFrame(frame);
        hud->setPreview(image);
    });
    connectControls(m_hud->controls());
    m_hud->show();
}

// ---- look and tuning changes, from the menu and the tuning panels -----------------------------------

void App::switchLook(const QString& id)
{
    m_settings.setVizStyle(id);
    for (const auto& surface : m_surfaces.all()) {
        surface->visualiser = makeVisualiser(id);
        refreshSurface(*surface);
    }
    m_surfaces.startStoppedClocks();
    showActiveLookInPanels();
}

void App::showActiveLookInPanels()
{
    const QString id = activeVizId();
    for (VisualiserControls* each : {hudPanel(), m_panels.settingsPanel()}) {
        if (each) {
            each->setVisualiser(id);
            each->setBloom(bloomFor(id));
        }
    }
}

VisualiserControls* App::hudPanel() const
{
    return m_hud ? m_hud->controls() : nullptr;
}

void App::applyVisualiserTuning(VisualiserControls* sender)
{
    // The surfaces are refreshed before the panels are brought into line. hudPanel() gives null
    // when there is no HUD, and that is passed on as it is.
    for (const auto& surface : m_surfaces.all())
        refreshSurface(*surface);
    m_surfaces.startStoppedClocks();
    syncControls(sender, hudPanel());
    syncControls(sender, m_panels.settingsPanel());
}

void App::onLookRequested(const QString& id)
{
    // From now on the panel's choice overrides the saved look for this run.
    m_options.viz = id;
    switchLook(id);
}

void App::onPreviewScaleRequested(double scale)
{
    m_options.previewScale = scale;
    for (const auto& surface : m_surfaces.all()) {
        // Only a surface without a presenter takes its pixel ratio from the preview scale: a scale
        // of 1.5 gives 3.0. The others keep their ratio but are refreshed too.
        if (!surface->presenter)
            surface->devicePixelRatio = 2.0 * scale;
        refreshSurface(*surface);
    }
    m_surfaces.startStoppedClocks();
}

// ---- menu -------------------------------------------------------------------------------------------

MenuModel App::menuModel() const
{
    MenuModel model;
    // Without a capture source the device, process and input entries keep the model's defaults.
    if (const AudioSource* capture = source()) {
        model.devices = capture->audioDevices();
        model.sourceUid = capture->sourceDeviceUid();
        model.processes = capture->audioProcesses();
        model.inputEnabled = capture->inputEnabled();
    }
    // Asks the tuning and not the settings, since a look chosen for this run can differ from the
    // saved one.
    model.activeViz = activeVizId();
    model.gradientId = m_settings.gradientId();
    // Asking loads the GL driver for the rest of the run, so it waits for the first menu that pops up:
    // the lists built before it are never shown, since each menu is rebuilt as it opens.
    model.gpuLooksAvailable = m_menuShown && StrandRenderer::isAvailable();
    model.notchAvailable = notchAvailable();
    model.notchInUse = m_surfaces.notchSurface() != nullptr;
    model.barObscured = m_surfaces.isBarObscured();
    model.compact = m_settings.compact();
    model.notchAutoHide = m_settings.notchAutoHide();
    model.captureRetries = m_audioController->retries();
    model.hasUpdater = m_updater != nullptr;
    model.canCheckForUpdates = m_updater && m_updater->canCheckForUpdates();
    model.loginItemSupported = launchAtLogin::supported();
    // The login item is queried only where it is supported; elsewhere it counts as off.
    model.loginItemEnabled = model.loginItemSupported && launchAtLogin::isEnabled();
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
    // Built once and handed to each presenter, so all menus show the same state. A windowed
    // surface has no presenter and gets none.
    const QList<MenuItem> menu = buildMenu();
    for (const auto& surface : m_surfaces.all()) {
        if (surface->presenter)
            surface->presenter->setMenu(menu);
    }
    // The notch panel takes the device list separately, in addition to its menu.
    if (PanelPresenter* panel = m_surfaces.notchPresenter()) {
        if (const AudioSource* capture = source())
            panel->setDevices(capture->audioDevices(), capture->sourceDeviceUid());
    }
}

void App::onMenuAction(const QString& actionId)
{
    // Does nothing when there is no analytics object, so the branches below can call it without
    // checking.
    const auto record = [this](const QString& name, const QMap<QString, QVariant>& segmentation) {
        if (m_analytics)
            m_analytics->event(name, segmentation);
    };

    if (actionId.startsWith(QLatin1String("source:"))) {
        // The rest after the seven characters of "source:" is the device id: "source:abc" gives
        // "abc", and "source:" alone gives an empty id, meaning no specific device. Only whether
        // one was picked is recorded, not the id.
        const QString uid = actionId.mid(7);
        record(QStringLiteral("source_picked"), {{QStringLiteral("specific"), !uid.isEmpty()}});
        m_settings.setSourceDeviceUid(uid);
        if (AudioSource* capture = source())
            capture->setSourceDeviceUid(uid);
        // With the synthetic signal the worker keeps its own format.
        sendFormatToWorker();
        m_surfaces.startStoppedClocks();
    } else if (actionId.startsWith(QLatin1String("viz:"))) {
        const QString id = actionId.mid(4);
        record(QStringLiteral("look_changed"), {{QStringLiteral("look"), id}});
        if (m_analytics)
            m_analytics->property(QStringLiteral("look"), id);
        switchLook(id);
    } else if (actionId.startsWith(QLatin1String("gradient:"))) {
        // A gradient changes the style alone, so the renderers are kept, unlike after a change of
        // look.
        m_settings.setGradientId(actionId.mid(9));
        for (const auto& surface : m_surfaces.all())
            rebuildStyle(*surface);
        m_surfaces.startStoppedClocks();
    } else if (actionId == QLatin1String("toggle-compact")) {
        m_settings.setCompact(!m_settings.compact());
        // The flag is stored first, then the geometry is worked out again for surfaces that have a
        // presenter.
        for (const auto& surface : m_surfaces.all()) {
            if (surface->presenter)
                onGeometryChanged(*surface);
        }
        m_surfaces.startStoppedClocks();
    } else if (actionId == QLatin1String("toggle-notch")) {
        // The toggle follows what is on screen, not the stored value.
        m_settings.setUseNotchPanel(m_surfaces.notchSurface() == nullptr);
        // Only the setting and the obscured mark change here; which surfaces exist is left to the
        // scheduled review.
        m_surfaces.setBarObscured(false);
        scheduleSurfaceReview();
    } else if (actionId == QLatin1String("toggle-auto-hide")) {
        m_settings.setNotchAutoHide(!m_settings.notchAutoHide());
        // The tab is shown whichever way the switch goes, so turning auto-hide off cannot leave it
        // hidden.
        if (m_surfaces.notchSurface())
            setNotchTabVisible(true);
        m_surfaces.startStoppedClocks();
    } else if (actionId == QLatin1String("toggle-input")) {
        if (AudioSource* capture = source()) {
            if (!capture->inputEnabled()) {
                const bool on = capture->setInputEnabled(true);
                // Saves what the capture achieved and not what was asked for: after a failed start
                // the stored value is off.
                m_settings.setInputEnabled(on);
                if (!on)
                    qWarning("sonarglow: could not start input capture");
            } else {
                capture->setInputEnabled(false);
                m_settings.setInputEnabled(false);
            }
        }
        m_surfaces.startStoppedClocks();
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
        // No refresh is needed here: the handler connected in start() records the change and
        // rebuilds the menu.
        m_settings.setWelcomeAtStartup(!m_settings.welcomeAtStartup());
    } else if (actionId == QLatin1String("toggle-analytics")) {
        if (m_analytics)
            m_analytics->setEnabled(!m_analytics->enabled());
        refreshMenu();
    } else if (actionId == QLatin1String("toggle-login")) {
        // The state after the change, which is what is shown and recorded.
        const bool on = launchAtLogin::setEnabled(!launchAtLogin::isEnabled());
        record(QStringLiteral("login_item_toggled"), {{QStringLiteral("on"), on ? QStringLiteral("1") : QStringLiteral("0")}});
        emit loginItemToggled(on);
        refreshMenu();
    } else if (actionId == QLatin1String("quit")) {
        QCoreApplication::quit();
    }
}

// ---- slots -----------------------------------------------------------------------------------------

void App::onPermissionChanged(int state)
{
    if (m_dspWorker) {
        DspWorker* worker = m_dspWorker;
        QMetaObject::invokeMethod(worker, [worker, state] { worker->setPermissionState(state); },
                                  Qt::QueuedConnection);
    }
    if (state == int(PermissionState::LikelyDenied)) {
        if (source() && source()->soundServerUnreachable())
            qWarning("sonarglow: no sound server is reachable; the picture starts when one appears");
        else
            qWarning("sonarglow: the sound server refused to let sonarglow record the system audio; choose "
                     "\"System Audio Access\u2026\" in the status item's menu to allow it");
    }
    refreshMenu();
}

void App::onAudioBecameSilent()
{
    // Stopping the clocks is the frame path's rest detection.
}

} // namespace sonarglow
