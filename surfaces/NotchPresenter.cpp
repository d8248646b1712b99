#include "surfaces/NotchPresenter.h"

#include "platform/shell/Shell.h"
#include "surfaces/MenuBuilder.h"
#include "surfaces/MenuHolder.h"

#include <QMenu>
#include <QtGlobal>

#include <algorithm>

namespace sonarglow {

namespace {
bool fakeNotchOn = false;
}

NotchPresenter::NotchPresenter(QObject* parent)
    : NotchPresenter(Shell::instance(), parent)
{
}

NotchPresenter::NotchPresenter(Shell& shell, QObject* parent)
    : PanelPresenter(parent)
    , shell(shell)
    , menus(new MenuHolder(shell, this))
{
    hoverTimer.setInterval(hoverWatchMs);
    connect(&hoverTimer, &QTimer::timeout, this, &NotchPresenter::reviewHover);
}

NotchPresenter::~NotchPresenter()
{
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
    measured = NotchGeometry::measure(shell.screens(), fakeNotchOn);
}

bool NotchPresenter::install()
{
    if (window)
        return true;
    measure();
    if (!measured.available)
        return false;
    // At the tab's size, hanging from the top edge of the display, centred.
    const double width = measured.notchWidth;
    const double height = measured.notchHeight + tabDepthPt;
    const QRectF frame(measured.screenFrame.x() + measured.screenFrame.width() / 2.0 - width / 2.0,
                       measured.screenFrame.top(), width, height);
    window = shell.createPanelWindow(frame);
    if (!window)
        return false;
    connect(window.get(), &PanelWindow::mouseEntered, this, &NotchPresenter::reviewHover);
    connect(window.get(), &PanelWindow::mouseExited, this, &NotchPresenter::reviewHover);
    connect(window.get(), &PanelWindow::leftPressed, this, &BarPresenter::clicked);
    connect(window.get(), &PanelWindow::rightPressed, this, &NotchPresenter::showMenu);
    window->orderFront();
    hidden = false;
    screensWatch = connect(&shell, &Shell::screenParametersChanged, this, [this] {
        measure();
        emit geometryChanged();
        emit screenConfigurationChanged();
    });
    qInfo("sonarglow: notch panel installed (%.0f x %.0f pt notch)", measured.notchWidth,
          measured.notchHeight);
    return true;
}

void NotchPresenter::remove()
{
    stopClock();
    if (clock)
        clock.release()->deleteLater();
    stopHoverWatch();
    disconnect(screensWatch);
    if (window) {
        window->disconnect(this);
        window->orderOut();
        window.reset();
    }
}

double NotchPresenter::heightPt() const
{
    return expanded ? 54.0 : 20.0;
}

double NotchPresenter::devicePixelRatio() const
{
    if (window)
        return window->devicePixelRatio();
    if (measured.screen)
        return measured.screen->devicePixelRatio;
    return 2.0;
}

void NotchPresenter::setWidthPt(double)
{
    // The panel's width follows the housing.
}

void NotchPresenter::present(const QImage& image)
{
    if (!window || image.isNull())
        return;
    QImage& slot = frames[nextSlot];
    slot = image;
    nextSlot = 1 - nextSlot;
    const double scale = devicePixelRatio();
    const double w = image.width() / scale;
    const double h = image.height() / scale;
    const QSizeF view = window->frame().size();
    // Measured from the bottom edge: 10 points up when expanded, else centred in the 20-point tab.
    const double fromBottom = expanded ? 10.0 : (tabDepthPt - h) / 2.0;
    window->setStrip(QRectF((view.width() - w) / 2.0, view.height() - fromBottom - h, w, h), slot);
}

bool NotchPresenter::isVisibleOnScreen() const
{
    return window && measured.available;
}

void NotchPresenter::setPreferredFps(int requested)
{
    const int clamped = std::clamp(requested, 15, 120);
    if (clamped == fps)
        return;
    fps = clamped;
    if (clockRunning) {
        stopClock();
        startClock();
    }
}

void NotchPresenter::startClock()
{
    if (clockRunning || !window)
        return;
    if (!clock) {
        clock = shell.createFrameClock();
        if (!clock)
            return;
        connect(clock.get(), &FrameClock::tick, this, &BarPresenter::frameDue);
    }
    clock->start(fps);
    clockRunning = true;
}

void NotchPresenter::stopClock()
{
    if (clock)
        clock->stop();
    clockRunning = false;
}

bool NotchPresenter::isClockRunning() const
{
    return clockRunning;
}

void NotchPresenter::setMenu(const QList<MenuItem>& items)
{
    // No opening callback: the panel asks for a fresh model only when it is pressed.
    menus->replace(MenuBuilder::build(
        items, shell, this, [this](const QString& id) { emit menuActionTriggered(id); }, {}));
}

bool NotchPresenter::isMenuOpen() const
{
    return menus->isOpen();
}

void NotchPresenter::setTabVisible(bool visible)
{
    if (visible == tabVisible)
        return;
    tabVisible = visible;
    if (!expanded)
        applyFrame(false);
}

void NotchPresenter::setDevices(const QList<AudioDevice>&, const QString&)
{
}

double NotchPresenter::availableWidthPt() const
{
    const double width = expanded ? measured.notchWidth + expandWidthPt : measured.notchWidth;
    return std::max(16.0, width - 28.0);
}

bool NotchPresenter::isExpanded() const
{
    return expanded;
}

void NotchPresenter::setExpanded(bool expand)
{
    if (expand == expanded || !window)
        return;
    expanded = expand;
    applyFrame(true);
    if (expanded)
        startHoverWatch();
    else
        stopHoverWatch();
}

QRectF NotchPresenter::frameForState() const
{
    double width = measured.notchWidth;
    double height = measured.notchHeight;
    if (expanded) {
        width += expandWidthPt;
        height += expandDepthPt;
    } else if (tabVisible) {
        height += tabDepthPt;
    }
    const QRectF& screen = measured.screenFrame;
    return QRectF(screen.x() + (screen.width() - width) / 2.0, screen.top(), width, height);
}

void NotchPresenter::applyFrame(bool animated)
{
    if (!window)
        return;
    if (!measured.available) {
        if (!hidden) {
            window->setStripHidden(true);
            window->orderOut();
            hidden = true;
        }
        return;
    }
    if (hidden) {
        window->orderFront();
        hidden = false;
    }
    window->setStripHidden(!(tabVisible || expanded));
    window->setFrame(frameForState(), animated ? (expanded ? growMs : shrinkMs) : 0);
    emit geometryChanged();
}

void NotchPresenter::reviewHover()
{
    if (!window || !measured.available)
        return;
    const bool inside = frameForState().contains(shell.pointerPosition());
    if (inside == expanded)
        return;
    expanded = inside;
    applyFrame(true);
    if (inside)
        startHoverWatch();
    else
        stopHoverWatch();
}

void NotchPresenter::startHoverWatch()
{
    if (hoverTimer.isActive() || !window)
        return;
    hoverTimer.start();
}

void NotchPresenter::stopHoverWatch()
{
    hoverTimer.stop();
}

void NotchPresenter::showMenu()
{
    if (!window)
        return;
    emit menuAboutToShow();
    // From the bottom centre of the panel.
    const QRectF frame = window->frame();
    menus->popUp(QPointF(frame.x() + frame.width() / 2.0, frame.bottom()));
}

} // namespace sonarglow
