#pragma once

#include "analysis/FrameState.h"
#include "app/AppOptions.h"
#include "app/DiagnosticModes.h"
#include "app/FramePath.h"
#include "app/LookTuning.h"
#include "app/MenuModel.h"
#include "app/RenderStyle.h"
#include "app/Settings.h"
#include "app/Surface.h"
#include "app/Surfaces.h"
#include "app/TuningPanels.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

namespace sonarglow {

class Analytics;
class AppUpdater;
class AudioController;
class AudioSource;
class BarPresenter;
class DebugHud;
class DspWorker;
class VisualiserControls;

// The one controller of the program. It owns the preferences, the capture, the analysis thread, the
// surfaces, the tuning and the windows, brings them up in order, stops them in order, builds the menu
// and runs its actions. The surfaces, the frame path, the look tuning, the tuning panels and the
// diagnostic modes are parts of their own; the operations of theirs that belong to the controller are
// here too and hand the work to them. Everything runs on the main thread but the analysis worker.
class App : public QObject {
    Q_OBJECT
public:
    using Options = AppOptions;
    using Surface = sonarglow::Surface;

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

    // ---- surfaces and their review, carried out by Surfaces
    void addSurface(std::unique_ptr<BarPresenter> presenter, bool isNotch)
    {
        m_surfaces.addSurface(std::move(presenter), isNotch);
    }
    void reviewSurfaces() { m_surfaces.reviewSurfaces(); }
    void scheduleSurfaceReview() { m_surfaces.scheduleSurfaceReview(); }
    void verifyBarSurface() { m_surfaces.verifyBarSurface(); }
    void scheduleBarVerification() { m_surfaces.scheduleBarVerification(); }
    // Takes the strip's or the panel's surface out of service and clears the given pointer.
    void retireSurface(Surface*& surface)
    {
        m_surfaces.retireSurface(surface);
        surface = nullptr;
    }
    void applyFrameRate() { m_surfaces.applyFrameRate(); }
    void noteDisplayChange() { m_surfaces.noteDisplayChange(); }
    void setNotchTabVisible(bool visible) { m_surfaces.setNotchTabVisible(visible); }
    bool notchPanelWanted() const { return m_surfaces.notchPanelWanted(); }
    bool notchAvailable() const { return Surfaces::notchAvailable(); }

    // ---- frame path and surface styles, carried out by FramePath and LookTuning
    static std::unique_ptr<Visualiser> makeVisualiser(const QString& id) { return FramePath::makeVisualiser(id); }
    static RenderStyle::Bloom defaultBloomFor(const QString& id) { return LookTuning::defaultBloomFor(id); }
    static void applyNotchGeometry(RenderStyle& style, double availableWidthPt, bool expanded)
    {
        FramePath::applyNotchGeometry(style, availableWidthPt, expanded);
    }
    QString activeVizId() const { return m_tuning.activeVizId(); }
    RenderStyle::Bloom bloomFor(const QString& id) const { return m_tuning.bloomFor(id); }
    void rebuildStyle(Surface& surface) { m_framePath.rebuildStyle(surface); }
    void ensureBuffers(Surface& surface) { m_framePath.ensureBuffers(surface); }
    void onGeometryChanged(Surface& surface) { m_framePath.onGeometryChanged(surface); }
    void refreshSurface(Surface& surface) { m_framePath.refreshSurface(surface); }
    void onFrameDue(Surface& surface) { m_framePath.onFrameDue(surface); }
    bool frameIsAtRest(const FrameState& frame) const { return FramePath::frameIsAtRest(frame); }

    // ---- tuning panels, carried out by TuningPanels
    void connectControls(VisualiserControls* panel) { m_panels.connectControls(panel); }
    void syncControls(VisualiserControls* sender, VisualiserControls* panel) { m_panels.syncControls(sender, panel); }
    // Redraws every surface after a tuning change and brings both panels but the sender into line.
    void applyVisualiserTuning(VisualiserControls* sender);
    void showSettings() { m_panels.showSettings(); }

Q_SIGNALS:
    void splashRequested();
    void welcomeRequested();
    void loginItemToggled(bool on);

public Q_SLOTS:
    void onMenuAction(const QString& actionId);
    void refreshMenu();
    void onPermissionChanged(int state);
    void onAudioBecameActive() { m_surfaces.startStoppedClocks(); }
    void onAudioBecameSilent();

private:
    friend class TestApp;
    friend class TestFramePath;

    AudioSource* source() const;
    // Queues the capture format to the worker; with the synthetic signal it stays 48000 Hz, epoch 1.
    void sendFormatToWorker();
    void showDiagnostics();
    VisualiserControls* hudPanel() const;
    // Every surface draws the look from now on: saved, a new renderer for each, redrawn, clocks started;
    // both tuning panels then show the look in force, so an edit never lands on another look's blocks.
    void switchLook(const QString& id);
    // Both tuning panels show the look in force and its glow block.
    void showActiveLookInPanels();
    void onLookRequested(const QString& id);
    void onPreviewScaleRequested(double scale);
    MenuModel menuModel() const;
    QList<MenuItem> buildMenu() const;

    Options m_options;
    Settings m_settings;
    AppUpdater* m_updater = nullptr;
    Analytics* m_analytics = nullptr;
    LookTuning m_tuning;         // the five tuning blocks and the glow blocks
    FramePath m_framePath;       // with the glow pass applied to every rendered image
    std::unique_ptr<AudioController> m_audioController;
    std::unique_ptr<DebugHud> m_hud;
    TuningPanels m_panels;       // with the settings window and its panel
    Surfaces m_surfaces;         // with the retired surfaces and the review's timers
    QThread m_dspThread;
    DspWorker* m_dspWorker = nullptr;
    bool m_menuShown = false; // a menu popped up once: from then on the GPU looks are probed for it
    DiagnosticModes m_diagnostics; // with the verify mode's count of lines
};

} // namespace sonarglow
