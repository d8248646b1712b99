#pragma once

#include "analysis/FrameState.h"
#include "app/RenderStyle.h"
#include "app/Settings.h"
#include "capture/AudioSource.h"
#include "app/MenuModel.h"
#include "surfaces/BarPresenter.h"
#include "visualisers/GpuPost.h"
#include "visualisers/Visualiser.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <vector>

class QTimer;
class QWidget;

namespace sonarglow {

class Analytics;
class AppUpdater;
class AudioController;
class DebugHud;
class DspWorker;
class PanelPresenter;
class VisualiserControls;

// The one controller of the program: preferences, capture, the analysis thread, the surfaces and the
// diagnostic modes. Everything here runs on the main thread; only the analysis worker has its own.
class App : public QObject {
    Q_OBJECT
public:
    // What the command line and the environment asked for; an empty string means "not given".
    struct Options {
        bool windowed = false;
        bool hud = false;
        bool verifyAudio = false;
        bool fakeAudio = false;
        bool fakeNotch = false;
        QString shotPath;
        QString source;
        QString viz;
        QString gradient;
        double previewScale = 1.0;
    };

    // One place the visualisation is drawn: the strip, the notch panel, or the windowed surface that only
    // the diagnostics window shows (no presenter). Destroyed images first, then visualiser, then presenter.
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
        std::uint32_t lastFrameSeq = 0;
        int restFrames = 0;
        bool isNotch = false;
        // Draw at the next tick whatever the frame: set for a new, re-measured or refreshed surface.
        bool forceDraw = true;
    };

    App(Options options, QObject* parent);
    ~App() override;

    // Brings the program up; false when no surface could be installed.
    bool start();

    Settings& settings() { return m_settings; }
    Analytics* analytics() const { return m_analytics; }

    // The welcome window's capture line, or empty when there is no capture source.
    QString captureStatus() const;
    static QString captureStatusText(const QString& description, double sampleRate);

    void relaunch();

    // The verify mode's level line for one frame and the source's counters.
    static QString verifyLine(const FrameState& frame, quint64 callbacks, quint64 overruns, quint64 micQueue);
    // Index of the loudest of the frame's bands; the lowest index wins ties, 0 below two bands.
    static int loudestBand(const FrameState& frame);
    // The source-list line of one output device.
    static QString deviceLine(const QString& name, const QString& uid, bool isDefault);
    // The meter-debug text: the audible, named processes, loudest first, or "(nothing)".
    static QString playingText(const QList<AudioProcess>& processes);

    // ---- frame path and surface styles
    // The renderer of a look id (exact, case-sensitive); bars for any other text, and for a look that
    // needs the GPU where there is none.
    static std::unique_ptr<Visualiser> makeVisualiser(const QString& id);
    // The glow defaults of a look: on only for the looks that glow out of the box.
    static RenderStyle::Bloom defaultBloomFor(const QString& id);
    // Bars and gaps of the notch panel, spread over its available width and centred in it.
    static void applyNotchGeometry(RenderStyle& style, double availableWidthPt, bool expanded);
    // The option's look for this run, else the saved one.
    QString activeVizId() const;
    RenderStyle::Bloom bloomFor(const QString& id) const;
    // Nothing moves: no presence and every band and peak at most 0.001.
    bool frameIsAtRest(const FrameState& frame) const;

    // A one-frame capture that has written nothing this long after start fails.
    static constexpr int kShotTimeoutMs = 30000;
    // The sequence number from which a frame is worth capturing: about two seconds of analysis.
    static constexpr std::uint32_t kShotFirstSeq = 121;

Q_SIGNALS:
    void splashRequested();
    void welcomeRequested();
    void loginItemToggled(bool on);

public Q_SLOTS:
    void onMenuAction(const QString& actionId);
    void refreshMenu();
    void onPermissionChanged(int state);
    void onAudioBecameActive();
    void onAudioBecameSilent();

private:
    friend class TestApp;
    friend class TestFramePath;
    friend class TestFramePathAllocation;

    AudioSource* source() const;
    // Queues the capture format to the worker; with the synthetic signal it stays 48000 Hz, epoch 1.
    void sendFormatToWorker();
    void listOutputDevices();
    void verifyTick();
    void meterDebugTick();

    // ---- frame path and surface styles
    void rebuildStyle(Surface& surface);
    void ensureBuffers(Surface& surface);
    void onGeometryChanged(Surface& surface);
    void refreshSurface(Surface& surface);
    void onFrameDue(Surface& surface);
    // Height, ratio, style, width and images from the presenter; then the next tick draws.
    void measureSurface(Surface& surface);
    void writeShot(const Surface& surface, const QImage& image);
    void startShotDeadline();
    void makeWindowedSurface();
    void showDiagnostics();
    void startStoppedClocks();
    void setNotchTabVisible(bool visible);

    // ---- tuning panels
    void connectControls(VisualiserControls* panel);
    void syncControls(VisualiserControls* sender, VisualiserControls* panel);
    void applyVisualiserTuning(VisualiserControls* sender);
    void showSettings();
    VisualiserControls* hudPanel() const;

    // Surfaces and their review, and the menu.
    void addSurface(std::unique_ptr<BarPresenter> presenter, bool isNotch);
    void reviewSurfaces();
    void scheduleSurfaceReview();
    void verifyBarSurface();
    void scheduleBarVerification();
    void retireSurface(Surface*& surface);
    void destroyRetiredSurfaces();
    void applyFrameRate();
    void onDisplaysChanged();
    void noteDisplayChange();
    bool notchPanelWanted() const;
    bool notchAvailable() const;
    PanelPresenter* notchPresenter() const;
    MenuModel menuModel() const;
    QList<MenuItem> buildMenu() const;

    Options m_options;
    Settings m_settings;
    AppUpdater* m_updater = nullptr;
    Analytics* m_analytics = nullptr;
    RenderStyle::Strands m_strands;
    RenderStyle::Ridge m_ridge;
    RenderStyle::Lines m_lines;
    RenderStyle::Mirror m_mirror;
    RenderStyle::Ring m_ring;
    QHash<QString, RenderStyle::Bloom> m_blooms;
    GpuPost m_gpuPost;
    std::unique_ptr<AudioController> m_audioController;
    std::unique_ptr<DebugHud> m_hud;
    std::unique_ptr<QWidget> m_settingsWindow;
    VisualiserControls* m_settingsPanel = nullptr;
    std::vector<std::unique_ptr<Surface>> m_surfaces;
    bool m_barObscured = false;
    bool m_notchWasAvailable = false;
    Surface* m_barSurface = nullptr;
    Surface* m_notchSurface = nullptr;
    std::vector<std::unique_ptr<Surface>> m_retiredSurfaces;
    QTimer* m_reviewTimer = nullptr;
    QTimer* m_barCheckTimer = nullptr;
    QThread m_dspThread;
    DspWorker* m_dspWorker = nullptr;
    int m_verifyTicks = 0;
    QTimer* m_frameTimer = nullptr; // the windowed surface's 16 ms tick
    bool m_shotTaken = false;
};

} // namespace sonarglow
