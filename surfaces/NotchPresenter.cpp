/*
 * Shows the visualisation in a panel hanging from the display's top edge, which grows while the
 * pointer is over it. measure() supplies the geometry, and frameForState() derives the panel's
 * frame from it and from m_expanded and m_tabVisible; applyFrame() puts that frame on the window,
 * so the flags must be set before it is called. Mouse events and the hover timer meet in
 * reviewHover(). Without the window that install() makes, frames, clock starts and expansion are
 * ignored.
 */
#include "surfaces/NotchPresenter.h"

#include "platform/shell/Shell.h"
#include "surfaces/MenuBuilder.h"
#include "surfaces/MenuHolder.h"

#include <QMenu>
#include <QtGlobal>

#include <algorithm>

namespace sonarglow {

namespace {
// Shared by the static isAvailable() and every presenter in the process; a change shows at the
// next measurement.
bool fakeNotchOn = false;
}

NotchPresenter::NotchPresenter(QObject* parent)
    : NotchPresenter(Shell::instance(), parent)
{
}

NotchPresenter::NotchPresenter(Shell& shell, QObject* parent)
    : PanelPresenter(parent)
    , m_shell(shell)
    , m_clock(shell, *this)
    , m_menus(new MenuHolder(shell, this))
{
    m_hoverTimer.setInterval(hoverWatchMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &NotchPresenter::reviewHover);
}

NotchPresenter::~NotchPresenter()
{
    // Must run in this destructor, while the clock, the timer and the window still exist.
    remove();
}

bool NotchPresenter::isAvailable()
{
    return isAvailable(Shell::instance());
}

bool NotchPresenter::isAvailable(const Shell& shell)
{
    return NotchGeometry::measure(shell.screens(), fakeNotchOn).available;
}

void NotchPresenter::setFakeNotch(bool on)
{
    fakeNotchOn = on;
}

void NotchPresenter::measure()
{
    m_measured = NotchGeometry::measure(m_shell.screens(), fakeNotchOn);
}

bool NotchPresenter::install()
{
    if (m_window)
        return true;
    measure();
    if (!m_measured.available)
        return false;
    // At the tab's size, hanging from the top edge of the display, centred.
    const double width = m_measured.notchWidth;
    const double height = m_measured.notchHeight + tabDepthPt;
    // On a 1440-point display starting at 0, a 185-point housing gives x = 720 - 92.5 = 627.5.
    const QRectF frame(m_measured.screenFrame.x() + m_measured.screenFrame.width() / 2.0 - width / 2.0,
                       m_measured.screenFrame.top(), width, height);
    m_window = m_shell.createPanelWindow(frame);
    if (!m_window)
        return false;
    connect(m_window.get(), &PanelWindow::mouseEntered, this, &NotchPresenter::reviewHover);
    connect(m_window.get(), &PanelWindow::mouseExited, this, &NotchPresenter::reviewHover);
    connect(m_window.get(), &PanelWindow::leftPressed, this, &BarPresenter::clicked);
    connect(m_window.get(), &PanelWindow::rightPressed, this, &NotchPresenter::showMenu);
    m_window->orderFront();
    m_hidden = false;
    // Kept because the shell is not taken down with the window: remove() has to end this
    // connection, or a second install() would add another.
    m_screensWatch = connect(&m_shell, &Shell::screenParametersChanged, this, [this] {
        measure();
        emit geometryChanged();
        emit screenConfigurationChanged();
    });
    qInfo("sonarglow: notch panel installed (%.0f x %.0f pt notch)", m_measured.notchWidth,
          m_measured.notchHeight);
    return true;
}

void NotchPresenter::remove()
{
    stopClock();
    m_clock.discard();
    stopHoverWatch();
    disconnect(m_screensWatch);
    if (m_window) {
        // Cut off first, so that taking the window down cannot call back into this presenter.
        m_window->disconnect(this);
        m_window->orderOut();
        m_window.reset();
    }
}

double NotchPresenter::heightPt() const
{
    return m_expanded ? 54.0 : 20.0;
}

double NotchPresenter::devicePixelRatio() const
{
    if (m_window)
        return m_window->devicePixelRatio();
    if (m_measured.screen)
        return m_measured.screen->devicePixelRatio;
    return 2.0;
}

void NotchPresenter::setWidthPt(double)
{
    // The panel's width follows the housing.
}

void NotchPresenter::present(const QImage& image)
{
    if (!m_window || image.isNull())
        return;
    QImage& slot = m_frames[m_nextSlot];
    slot = image;
    m_nextSlot = 1 - m_nextSlot;
    const double scale = devicePixelRatio();
    const double w = image.width() / scale;
    const double h = image.height() / scale;
    const QSizeF view = m_window->frame().size();
    // Measured from the bottom edge: 10 points up when expanded, else centred in the 20-point tab.
    const double fromBottom = m_expanded ? 10.0 : (tabDepthPt - h) / 2.0;
    // y counts from the top: a 40-pixel image at scale 2 is 20 points high, so in a collapsed
    // 52-point panel (32-point housing, 20-point tab) it starts at 52 - 0 - 20 = 32, right under
    // the housing.
    m_window->setStrip(QRectF((view.width() - w) / 2.0, view.height() - fromBottom - h, w, h), slot);
}

bool NotchPresenter::isVisibleOnScreen() const
{
    return m_window && m_measured.available;
}

std::optional<QColor> NotchPresenter::backgroundColour() const
{
    return QColor(Qt::black);
}

void NotchPresenter::setPreferredFps(int fps)
{
    if (m_clock.setPreferredFps(fps)) {
        // Stopped first, because startClock() returns at once while the clock runs.
        stopClock();
        startClock();
    }
}

void NotchPresenter::startClock()
{
    if (m_clock.isRunning() || !m_window)
        return;
    // Unlike the strip, the panel goes on silently without a clock.
    m_clock.start();
}

void NotchPresenter::stopClock()
{
    m_clock.stop();
}

bool NotchPresenter::isClockRunning() const
{
    return m_clock.isRunning();
}

void NotchPresenter::setMenu(const QList<MenuItem>& items)
{
    // No opening callback: the panel asks for a fresh model only when it is pressed.
    m_menus->replace(MenuBuilder::build(
        items, m_shell, this, [this](const QString& id) { emit menuActionTriggered(id); }, {}));
}

bool NotchPresenter::isMenuOpen() const
{
    return m_menus->isOpen();
}

void NotchPresenter::setTabVisible(bool visible)
{
    if (visible == m_tabVisible)
        return;
    m_tabVisible = visible;
    // While expanded only the flag changes; frameForState() uses it when the panel shrinks.
    if (!m_expanded)
        applyFrame(false);
}

void NotchPresenter::setDevices(const QList<AudioDevice>&, const QString&)
{
}

double NotchPresenter::availableWidthPt() const
{
    const double width = m_expanded ? m_measured.notchWidth + expandWidthPt : m_measured.notchWidth;
    // A 185-point housing leaves 157 when collapsed; the floor of 16 keeps the result positive
    // when nothing has been measured and the width is 0.
    return std::max(16.0, width - 28.0);
}

bool NotchPresenter::isExpanded() const
{
    return m_expanded;
}

// An expansion asked for here lasts only while the pointer agrees: it starts the hover timer,
// whose next reviewHover() shrinks the panel again if the pointer is outside.
void NotchPresenter::setExpanded(bool expand)
{
    if (expand == m_expanded || !m_window)
        return;
    m_expanded = expand;
    applyFrame(true);
    if (m_expanded)
        startHoverWatch();
    else
        stopHoverWatch();
}

QRectF NotchPresenter::frameForState() const
{
    double width = m_measured.notchWidth;
    double height = m_measured.notchHeight;
    if (m_expanded) {
        width += expandWidthPt;
        height += expandDepthPt;
    } else if (m_tabVisible) {
        height += tabDepthPt;
    }
    const QRectF& screen = m_measured.screenFrame;
    return QRectF(screen.x() + (screen.width() - width) / 2.0, screen.top(), width, height);
}

void NotchPresenter::applyFrame(bool animated)
{
    if (!m_window)
        return;
    if (!m_measured.available) {
        // Without a housing the window is hidden once, not deleted, so it can return when a later
        // measurement finds one.
        if (!m_hidden) {
            m_window->setStripHidden(true);
            m_window->orderOut();
            m_hidden = true;
        }
        return;
    }
    if (m_hidden) {
        m_window->orderFront();
        m_hidden = false;
    }
    m_window->setStripHidden(!(m_tabVisible || m_expanded));
    m_window->setFrame(frameForState(), animated ? (m_expanded ? growMs : shrinkMs) : 0);
    emit geometryChanged();
}

void NotchPresenter::reviewHover()
{
    if (!m_window || !m_measured.available)
        return;
    // Tested against the frame for the present state, so an expanded panel shrinks only when the
    // pointer leaves the larger area, also during the animation.
    const bool inside = frameForState().contains(m_shell.pointerPosition());
    if (inside == m_expanded)
        return;
    m_expanded = inside;
    applyFrame(true);
    if (inside)
        startHoverWatch();
    else
        stopHoverWatch();
}

void NotchPresenter::startHoverWatch()
{
    if (m_hoverTimer.isActive() || !m_window)
        return;
    m_hoverTimer.start();
}

void NotchPresenter::stopHoverWatch()
{
    m_hoverTimer.stop();
}

void NotchPresenter::showMenu()
{
    if (!m_window)
        return;
    // Emitted first, so that a menu set by a listener is the one popUp() opens, unless one is
    // still open.
    emit menuAboutToShow();
    // From the bottom centre of the panel.
    const QRectF frame = m_window->frame();
    m_menus->popUp(QPointF(frame.x() + frame.width() / 2.0, frame.bottom()));
}

} // namespace sonarglow
