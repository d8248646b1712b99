#include "app/App.h"

#include "analysis/DspWorker.h"
#include "capture/AudioController.h"
#include "capture/AudioSource.h"
#include "services/Analytics.h"
#include "tools/DebugHud.h"
#include "services/AppUpdater.h"
#include "services/Relaunch.h"
#include "tools/DebugHud.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>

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

    for (const QString& id : {QStringLiteral("bars"), QStringLiteral("mirror"), QStringLiteral("lines"),
                              QStringLiteral("ring"), QStringLiteral("strands"), QStringLiteral("ridge")})
        m_blooms.insert(id, m_settings.bloom(id, defaultBloomFor(id)));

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
        // No surface can be installed yet.
        qCritical("sonarglow: could not create a menu bar item");
        return false;
    }

    if (m_options.windowed || m_options.hud) {
        m_hud = std::make_unique<DebugHud>();
        m_hud->setSource(capture);
        m_hud->show();
    }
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

// ---- frame path -------------------------------------------------------------------------------------

RenderStyle::Bloom App::defaultBloomFor(const QString& id)
{
    RenderStyle::Bloom bloom;
    bloom.enabled = id == QLatin1String("ring") || id == QLatin1String("lines");
    return bloom;
}

void App::onAudioBecameActive()
{
    // Restarting stopped clocks arrives with the surfaces.
}

// ---- menu -------------------------------------------------------------------------------------------

void App::refreshMenu()
{
    // The menu model arrives with the surfaces.
}

void App::onMenuAction(const QString& actionId)
{
    Q_UNUSED(actionId);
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
