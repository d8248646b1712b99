/*
 * Decides whether the visualisation is drawn in the strip or in the notch panel, and swaps one for
 * the other while the program runs. reviewSurfaces() compares what is wanted with what stands,
 * adds the new surface and then retires the old one, whose destruction waits for the event loop.
 * Timers started here lead back into that review, either directly or through the strip check,
 * which records its finding in m_barObscured. Presenter clocks drive the frame path, whose signals
 * return here for the preview and the notch tab. In windowed mode a timer takes the place of a
 * presenter and reviews do nothing.
 */
#include "app/Surfaces.h"

#include "app/FramePath.h"
#include "app/LookTuning.h"
#include "app/Settings.h"
#include "services/LowPowerMode.h"
#include "surfaces/NotchPresenter.h"
#include "surfaces/PanelPresenter.h"

#include <QTimer>

#include <algorithm>

namespace sonarglow {

// The four arguments are kept as references, so they must outlive this object.
Surfaces::Surfaces(const AppOptions& options, const Settings& settings, const LookTuning& tuning,
                   FramePath& framePath)
    : m_options(options)
    , m_settings(settings)
    , m_tuning(tuning)
    , m_framePath(framePath)
    , m_lowPowerMode(&isLowPowerMode)
{
    connect(&m_framePath, &FramePath::cameToRest, this, &Surfaces::onCameToRest);
    // The frame path reports every surface it draws, but only the oldest live one feeds the
    // preview. During a swap that is still the old surface, until retireSurface() erases it.
    connect(&m_framePath, &FramePath::frameDrawn, this,
            [this](const Surface& surface, const FrameState& frame, const QImage& image) {
                if (!m_surfaces.empty() && m_surfaces.front().get() == &surface)
                    emit previewDrawn(frame, image);
            });
}

Surfaces::~Surfaces() = default;

bool Surfaces::notchAvailable()
{
    return NotchPresenter::isAvailable();
}

// m_barObscured overrides a preference that is off, but nothing overrides a missing notch:
// preference off and strip obscured gives true with a notch and false without one.
bool Surfaces::notchPanelWanted() const
{
    return notchAvailable() && (m_settings.useNotchPanel() || m_barObscured);
}

// The cast is unchecked, so whatever is added with isNotch true has to be a PanelPresenter.
PanelPresenter* Surfaces::notchPresenter() const
{
    return m_notchSurface ? static_cast<PanelPresenter*>(m_notchSurface->presenter.get()) : nullptr;
}

void Surfaces::addSurface(std::unique_ptr<BarPresenter> presenter, bool isNotch)
{
    // Installing comes before any bookkeeping: on failure the list and both role pointers are
    // unchanged, and reviewSurfaces() can tell from the null pointer.
    if (!presenter || !presenter->install())
        return;
    auto made = std::make_unique<Surface>();
    made->presenter = std::move(presenter);
    made->visualiser = FramePath::makeVisualiser(m_tuning.activeVizId());
    made->isNotch = isNotch;
    // The raw pointer stays valid when the vector grows, because the vector owns the surface
    // through a unique_ptr. The lambdas below rely on that until retireSurface() disconnects them.
    Surface* surface = made.get();
    m_surfaces.push_back(std::move(made));

    BarPresenter* shown = surface->presenter.get();
    connect(shown, &BarPresenter::frameDue, this, [this, surface] { m_framePath.onFrameDue(*surface); });
    connect(shown, &BarPresenter::geometryChanged, this, [this, surface] {
        noteBarShownAgain(*surface);
        m_framePath.onGeometryChanged(*surface);
    });
    connect(shown, &BarPresenter::screenConfigurationChanged, this, &Surfaces::onDisplaysChanged);
    (isNotch ? m_notchSurface : m_barSurface) = surface;
    connect(shown, &BarPresenter::menuAboutToShow, this, &Surfaces::menuAboutToShow);
    connect(shown, &BarPresenter::menuActionTriggered, this, &Surfaces::menuActionTriggered);

    // Measure and draw once (a blank frame when nothing was analysed yet), then let the clock run.
    m_framePath.onGeometryChanged(*surface);
    shown->startClock();
}

void Surfaces::addWindowedSurface()
{
    auto made = std::make_unique<Surface>();
    Surface* surface = made.get();
    surface->heightPt = 22.0;
    // A preview scale of 1.5 gives 3 pixels per point, so the 22 points of height span 66 pixels.
    surface->devicePixelRatio = 2.0 * m_options.previewScale;
    surface->visualiser = FramePath::makeVisualiser(m_tuning.activeVizId());
    m_surfaces.push_back(std::move(made));
    m_framePath.rebuildStyle(*surface);
    m_framePath.ensureBuffers(*surface);

    m_frameTimer = new QTimer(this);
    m_frameTimer->setTimerType(Qt::PreciseTimer);
    m_frameTimer->setInterval(16);
    connect(m_frameTimer, &QTimer::timeout, this, [this, surface] { m_framePath.onFrameDue(*surface); });
    m_frameTimer->start();
}

void Surfaces::reviewAtStart()
{
    // Noted before any display change, so that the first one is compared with the real state and
    // not with the initial false.
    m_notchWasAvailable = notchAvailable();
    reviewSurfaces();
}

void Surfaces::reviewSurfaces()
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
        // The replacement is added before the old surface is retired, and the old one goes only if
        // the new one stands. A failed install therefore leaves the present surface in use. The
        // panel branch below keeps the same order.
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
    // addSurface() sets no rate, so a newly made presenter gets its rate here.
    applyFrameRate();
    emit surfacesChanged();
    qInfo("sonarglow: drawing in the %s", m_notchSurface ? "notch panel" : "status item");
    if (m_barSurface && !m_barObscured)
        scheduleBarVerification();
}

// Interval and handler are fixed when the timer is made; later calls only restart it. Each timer
// member must therefore always be passed with the same pair.
void Surfaces::restartSingleShot(QTimer*& timer, int intervalMs, void (Surfaces::*handler)())
{
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(intervalMs);
        connect(timer, &QTimer::timeout, this, handler);
    }
    timer->start();
}

void Surfaces::scheduleSurfaceReview()
{
    if (m_options.windowed)
        return;
    // Starting a running timer restarts it: a burst of display changes gives one review.
    restartSingleShot(m_reviewTimer, 250, &Surfaces::reviewSurfaces);
}

void Surfaces::scheduleBarVerification()
{
    if (!m_barSurface || m_barObscured)
        return;
    restartSingleShot(m_barCheckTimer, 600, &Surfaces::verifyBarSurface);
}

void Surfaces::verifyBarSurface()
{
    if (!m_barSurface || !m_barSurface->presenter || m_barObscured || !m_barSurface->presenter->isObscured())
        return;
    // Set before the review, since notchPanelWanted() reads it. Without a notch the review leaves
    // the strip standing, and the set flag stops further checks from being scheduled.
    m_barObscured = true;
    reviewSurfaces();
    // The notch is named only where there is one to draw in.
    if (m_notchSurface) {
        qWarning("sonarglow: the status item cannot be seen or reached; drawing in the notch panel instead, "
                 "with the tab held out");
        notchPresenter()->setTabVisible(true);
    } else {
        qWarning("sonarglow: the status item cannot be seen or reached; it shows once the desktop has a place "
                 "for it");
    }
}

// With the panel in use the flag stays set: it may be the only thing that makes the panel wanted,
// and clearing it would let the next review bring the strip back.
void Surfaces::noteBarShownAgain(const Surface& surface)
{
    // The desktop found a place for the strip after the check said it had none (a window that covered the
    // bar went, a tray came, or the item was slow to be shown): the menu no longer calls it hidden.
    if (!m_barObscured || &surface != m_barSurface || m_notchSurface || !surface.presenter
        || !surface.presenter->isVisibleOnScreen())
        return;
    m_barObscured = false;
    qInfo("sonarglow: the status item can be seen again");
}

void Surfaces::retireSurface(Surface* surface)
{
    if (!surface)
        return;
    if (surface == m_barSurface)
        m_barSurface = nullptr;
    if (surface == m_notchSurface)
        m_notchSurface = nullptr;
    const auto found = std::find_if(m_surfaces.begin(), m_surfaces.end(),
                                    [surface](const auto& live) { return live.get() == surface; });
    if (found == m_surfaces.end())
        return;
    // It draws no more from now on; its menu, should one be open, still reaches the controller.
    if (BarPresenter* presenter = surface->presenter.get()) {
        presenter->stopClock();
        // Disconnecting by receiver also cuts the lambdas, which have this object as their
        // context. They hold the raw surface pointer and must not run once it is destroyed.
        disconnect(presenter, &BarPresenter::frameDue, this, nullptr);
        disconnect(presenter, &BarPresenter::geometryChanged, this, nullptr);
        disconnect(presenter, &BarPresenter::screenConfigurationChanged, this, nullptr);
    }
    m_retiredSurfaces.push_back(std::move(*found));
    m_surfaces.erase(found);
    QTimer::singleShot(0, this, &Surfaces::destroyRetiredSurfaces);
}

void Surfaces::destroyRetiredSurfaces()
{
    // A presenter whose menu is open is still inside that menu's callbacks: it waits until it closes.
    std::vector<std::unique_ptr<Surface>> leaving;
    std::vector<std::unique_ptr<Surface>> waiting;
    for (auto& retired : m_retiredSurfaces) {
        const bool menuOpen = retired->presenter && retired->presenter->isMenuOpen();
        (menuOpen ? waiting : leaving).push_back(std::move(retired));
    }
    // The member list is settled before any presenter is removed, so a surface retired during
    // remove() joins the waiting ones and is not lost.
    m_retiredSurfaces = std::move(waiting);
    for (const auto& retired : leaving) {
        if (retired->presenter)
            retired->presenter->remove();
    }
    while (!leaving.empty())
        leaving.pop_back();
    // An open menu is polled every 100 ms until it closes.
    if (!m_retiredSurfaces.empty())
        QTimer::singleShot(100, this, &Surfaces::destroyRetiredSurfaces);
}

void Surfaces::applyFrameRate()
{
    // The system is asked only when the preference wants the half rate.
    const bool halfRate = m_settings.halfRateOnBattery() && m_lowPowerMode && m_lowPowerMode();
    const int fps = halfRate ? 30 : 60;
    for (const auto& surface : m_surfaces) {
        if (surface->presenter)
            surface->presenter->setPreferredFps(fps);
    }
}

void Surfaces::onDisplaysChanged()
{
    qInfo("sonarglow: displays changed, reviewing surfaces");
    noteDisplayChange();
    scheduleSurfaceReview();
}

// Only a change in availability gives the strip a fresh chance. Other display changes keep the
// finding, so a review does not swap back to a strip already found obscured.
void Surfaces::noteDisplayChange()
{
    const bool available = notchAvailable();
    if (available == m_notchWasAvailable)
        return;
    m_notchWasAvailable = available;
    m_barObscured = false;
}

void Surfaces::onCameToRest(const Surface& surface)
{
    if (surface.isNotch && m_notchSurface)
        setNotchTabVisible(false);
}

void Surfaces::setNotchTabVisible(bool visible)
{
    if (!m_notchSurface)
        return;
    auto* panel = qobject_cast<PanelPresenter*>(m_notchSurface->presenter.get());
    if (!panel)
        return;
    // A request to hide succeeds only with auto-hide on and the strip not obscured; with auto-hide
    // off, false becomes true here.
    panel->setTabVisible(visible || !m_settings.notchAutoHide() || m_barObscured);
}

void Surfaces::startStoppedClocks()
{
    for (const auto& surface : m_surfaces) {
        if (surface->presenter && !surface->presenter->isClockRunning()) {
            surface->presenter->startClock();
            // From rest the newest frame shows now, not a clock period later.
            if (surface->presenter->isClockRunning())
                m_framePath.onFrameDue(*surface);
        }
    }
    if (m_notchSurface) {
        if (auto* panel = qobject_cast<PanelPresenter*>(m_notchSurface->presenter.get()))
            panel->setTabVisible(true);
    }
}

// Live surfaces only: retireSurface() has already stopped the clock of a retired one.
void Surfaces::stopClocks()
{
    for (const auto& surface : m_surfaces) {
        if (surface->presenter)
            surface->presenter->stopClock();
    }
}

void Surfaces::removePresenters()
{
    for (const auto& surface : m_surfaces) {
        if (surface->presenter)
            surface->presenter->remove();
    }
}

} // namespace sonarglow
