#pragma once

#include "analysis/FrameState.h"
#include "app/AppOptions.h"
#include "app/Surface.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QImage;
class QTimer;

namespace sonarglow {

class BarPresenter;
class FramePath;
class LookTuning;
class PanelPresenter;
class Settings;

// The live surfaces and the review that decides which of the two top-bar surfaces exists: the strip or
// the notch panel, the review 250 ms after display changes, the check 600 ms later that the strip is
// really reachable with the fallback to the panel, the retiring of a surface no longer wanted, the
// frame rate, the notch panel's tab and the stopped clocks; in the windowed mode instead the one surface
// without a presenter. The frame path measures and draws them. Main thread only.
class Surfaces : public QObject {
    Q_OBJECT
public:
    Surfaces(const AppOptions& options, const Settings& settings, const LookTuning& tuning, FramePath& framePath);
    ~Surfaces() override;

    // The live surfaces in the order they were made.
    const std::vector<std::unique_ptr<Surface>>& all() const { return m_surfaces; }
    // The strip's and the panel's surface among them, or null.
    Surface* barSurface() const { return m_barSurface; }
    Surface* notchSurface() const { return m_notchSurface; }
    PanelPresenter* notchPresenter() const;
    // Surfaces taken out of service and not yet destroyed.
    std::size_t retiredCount() const { return m_retiredSurfaces.size(); }

    // The status item proved unreachable, so the notch panel is used instead.
    bool isBarObscured() const { return m_barObscured; }
    void setBarObscured(bool obscured) { m_barObscured = obscured; }
    // Notch availability seen at start or at the last display change.
    bool notchWasAvailable() const { return m_notchWasAvailable; }
    // The debounced review and the strip check; null until first scheduled.
    QTimer* reviewTimer() const { return m_reviewTimer; }
    QTimer* barCheckTimer() const { return m_barCheckTimer; }

    // Installs the presenter and makes it a surface, measured, drawn once and with its clock running;
    // a presenter that cannot be installed is dropped.
    void addSurface(std::unique_ptr<BarPresenter> presenter, bool isNotch);
    // The windowed mode's only surface: no presenter, drawn by a 16 ms timer into the diagnostics window.
    void addWindowedSurface();
    // The first review at start: the notch availability noted, then the review.
    void reviewAtStart();
    void reviewSurfaces();
    void scheduleSurfaceReview();
    void verifyBarSurface();
    // A strip found obscured that the desktop shows after all is obscured no more.
    void noteBarShownAgain(const Surface& surface);
    void scheduleBarVerification();
    // Takes the strip's or the panel's surface out of service; it is destroyed on a later pass of the
    // event loop, once its menu is closed.
    void retireSurface(Surface* surface);
    void applyFrameRate();
    // What tells whether the system saves power: the power profile, unless replaced (tests).
    void setLowPowerMode(std::function<bool()> query) { m_lowPowerMode = std::move(query); }
    // Any presenter's screens changed: logged, the notch availability noted, a review 250 ms later.
    void onDisplaysChanged();
    void noteDisplayChange();
    // Shows or hides the notch panel's tab; it stays out while auto-hide is off or the strip is obscured.
    void setNotchTabVisible(bool visible);
    bool notchPanelWanted() const;
    static bool notchAvailable();
    // Starts the clock of every presenter that stopped it, and holds the notch panel's tab out.
    void startStoppedClocks();
    // The ordered stop: first every presenter's clock, later every presenter's platform surface.
    void stopClocks();
    void removePresenters();

Q_SIGNALS:
    // From any presenter, retired ones included: its menu is about to open, or an entry was chosen.
    void menuAboutToShow();
    void menuActionTriggered(const QString& actionId);
    // A review changed the surfaces in use, which the menu shows.
    void surfacesChanged();
    // The first surface drew a frame: what the diagnostics window shows.
    void previewDrawn(const sonarglow::FrameState& frame, const QImage& image);

private:
    // Starts a single-shot timer of this object, made on first use.
    void restartSingleShot(QTimer*& timer, int intervalMs, void (Surfaces::*handler)());
    void onCameToRest(const Surface& surface);
    void destroyRetiredSurfaces();

    const AppOptions& m_options;
    const Settings& m_settings;
    const LookTuning& m_tuning;
    FramePath& m_framePath;
    std::vector<std::unique_ptr<Surface>> m_surfaces;
    bool m_barObscured = false;
    bool m_notchWasAvailable = false;
    Surface* m_barSurface = nullptr;
    Surface* m_notchSurface = nullptr;
    std::vector<std::unique_ptr<Surface>> m_retiredSurfaces;
    QTimer* m_reviewTimer = nullptr;
    QTimer* m_barCheckTimer = nullptr;
    QTimer* m_frameTimer = nullptr; // the windowed surface's 16 ms tick
    std::function<bool()> m_lowPowerMode;
};

} // namespace sonarglow
