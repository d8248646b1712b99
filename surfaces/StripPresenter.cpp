#include "surfaces/StripPresenter.h"

#include "platform/shell/Shell.h"
#include "surfaces/MenuBuilder.h"
#include "surfaces/MenuHolder.h"

#include <QMenu>
#include <QtGlobal>

#include <algorithm>

namespace sonarglow {

std::unique_ptr<BarPresenter> BarPresenter::create(QObject* parent)
{
    return std::make_unique<StripPresenter>(parent);
}

StripPresenter::StripPresenter(QObject* parent)
    : StripPresenter(Shell::instance(), parent)
{
}

StripPresenter::StripPresenter(Shell& shell, QObject* parent)
    : BarPresenter(parent)
    , shell(shell)
    , menus(new MenuHolder(shell, this))
{
    connect(menus, &MenuHolder::closed, this, &BarPresenter::clicked);
}

StripPresenter::~StripPresenter()
{
    remove();
}

double StripPresenter::barThickness() const
{
    const double thickness = shell.statusBarThickness();
    return thickness > 0.0 ? thickness : fallbackHeightPt;
}

bool StripPresenter::install()
{
    if (item)
        return true;
    height = barThickness();
    item = shell.createStatusItem(QString::fromLatin1(itemName), width, height);
    if (!item)
        return false;
    connect(item.get(), &StatusItem::activated, this, &StripPresenter::onItemActivated);
    connect(item.get(), &StatusItem::backingPropertiesChanged, this, &BarPresenter::geometryChanged);
    screensWatch = connect(&shell, &Shell::screenParametersChanged, this, [this] {
        emit geometryChanged();
        emit screenConfigurationChanged();
    });
    occlusionWatch = connect(&shell, &Shell::windowOcclusionChanged, this, &BarPresenter::geometryChanged);
    return true;
}

void StripPresenter::remove()
{
    stopClock();
    // The clock may be the one whose tick is being handled; it goes once that has unwound.
    if (clock)
        clock.release()->deleteLater();
    disconnect(screensWatch);
    disconnect(occlusionWatch);
    if (item) {
        item->disconnect(this);
        item.reset();
    }
}

double StripPresenter::heightPt() const
{
    return item ? height : barThickness();
}

double StripPresenter::devicePixelRatio() const
{
    if (item) {
        if (const auto screen = item->screen())
            return screen->devicePixelRatio;
    }
    const QList<ShellScreen> screens = shell.screens();
    return screens.isEmpty() ? 1.0 : screens.first().devicePixelRatio;
}

void StripPresenter::setWidthPt(double widthPt)
{
    width = widthPt;
    if (item)
        item->setLength(widthPt);
}

void StripPresenter::present(const QImage& image)
{
    if (!item || image.isNull())
        return;
    // A shallow copy: the slot keeps the pixels alive until it is assigned again two presents later.
    QImage& slot = frames[nextSlot];
    slot = image;
    nextSlot = 1 - nextSlot;
    item->setContents(slot);
}

bool StripPresenter::prefersCompact() const
{
    std::optional<ShellScreen> screen = item ? item->screen() : std::nullopt;
    if (!screen) {
        const QList<ShellScreen> screens = shell.screens();
        if (screens.isEmpty())
            return false;
        screen = screens.first();
    }
    return screen->safeAreaTop > 0.0;
}

bool StripPresenter::isVisibleOnScreen() const
{
    return item && item->isVisible();
}

bool StripPresenter::isObscured() const
{
    if (!item)
        return true;
    if (!item->isVisible()) {
        qWarning("sonarglow: the desktop is not showing the status item; the menu bar is full");
        return true;
    }
    const std::optional<QRectF> itemFrame = item->windowFrame();
    if (!itemFrame)
        return false;
    std::optional<ShellScreen> screen = item->screen();
    if (!screen) {
        const QList<ShellScreen> screens = shell.screens();
        if (screens.isEmpty())
            return false;
        screen = screens.first();
    }
    const QRectF& left = screen->auxiliaryTopLeft;
    const QRectF& right = screen->auxiliaryTopRight;
    if (!(screen->safeAreaTop > 0.0 && left.width() > 0.0 && right.width() > 0.0))
        return false;
    // The housing lies between the two top-bar areas and hangs from the top edge of the display down to
    // the bottom of those areas.
    const double housingX = left.x() + left.width();
    const QRectF housing(housingX, screen->frame.top(), right.x() - housingX,
                         left.y() + left.height() - screen->frame.top());
    if (housing.intersects(*itemFrame)) {
        qWarning("sonarglow: status item at (%.0f,%.0f %.0fx%.0f) overlaps the camera housing at "
                 "(%.0f,%.0f %.0fx%.0f)",
                 itemFrame->x(), itemFrame->y(), itemFrame->width(), itemFrame->height(), housing.x(),
                 housing.y(), housing.width(), housing.height());
        return true;
    }
    return false;
}

void StripPresenter::setPreferredFps(int requested)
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

void StripPresenter::startClock()
{
    if (clockRunning || !item)
        return;
    if (!clock) {
        clock = shell.createFrameClock();
        if (!clock) {
            qWarning("sonarglow: no display link available; the strip will not animate");
            return;
        }
        connect(clock.get(), &FrameClock::tick, this, &BarPresenter::frameDue);
    }
    clock->start(fps);
    clockRunning = true;
}

void StripPresenter::stopClock()
{
    if (clock)
        clock->stop();
    clockRunning = false;
}

bool StripPresenter::isClockRunning() const
{
    return clockRunning;
}

void StripPresenter::setMenu(const QList<MenuItem>& items)
{
    if (!item)
        return;
    menus->replace(MenuBuilder::build(
        items, shell, this, [this](const QString& id) { emit menuActionTriggered(id); },
        [this] { emit menuAboutToShow(); }));
}

bool StripPresenter::isMenuOpen() const
{
    return menus->isOpen();
}

void StripPresenter::onItemActivated()
{
    // A press that closes an open menu must not open it again at once.
    if (menus->isOpen())
        return;
    emit menuAboutToShow();
    const std::optional<QRectF> itemFrame = item ? item->windowFrame() : std::nullopt;
    // The menu hangs from the item's bottom left; clicked() follows once it has closed.
    if (!item || !itemFrame || !menus->popUp(itemFrame->bottomLeft()))
        emit clicked();
}

} // namespace sonarglow
