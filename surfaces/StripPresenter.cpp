#include "surfaces/StripPresenter.h"

#include "platform/shell/Shell.h"
#include "surfaces/MenuBuilder.h"
#include "surfaces/MenuHolder.h"

#include <QMenu>
#include <QtGlobal>

#include <cmath>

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
    , m_shell(shell)
    , m_clock(shell, *this)
    , m_menus(new MenuHolder(shell, this))
{
    // closed() arrives a pass of the event loop after the menu hid, so a chosen entry's
    // menuActionTriggered() comes before clicked().
    connect(m_menus, &MenuHolder::closed, this, &BarPresenter::clicked);
}

StripPresenter::~StripPresenter()
{
    remove();
}

double StripPresenter::barThickness() const
{
    const double thickness = m_shell.statusBarThickness();
    // A shell that reports no thickness gets the fallback, so the height stays positive.
    return thickness > 0.0 ? thickness : fallbackHeightPt;
}

bool StripPresenter::install()
{
    if (m_item)
        return true;
    m_height = barThickness();
    m_item = m_shell.createStatusItem(QString::fromLatin1(itemName), m_width, m_height);
    if (!m_item)
        return false;
    connect(m_item.get(), &StatusItem::activated, this, &StripPresenter::onItemActivated);
    connect(m_item.get(), &StatusItem::backingPropertiesChanged, this, [this] {
        m_clock.setHeld(!m_item->isVisible());
        followRateCap();
        emit geometryChanged();
    });
    m_clock.setHeld(!m_item->isVisible());
    followRateCap();
    m_screensWatch = connect(&m_shell, &Shell::screenParametersChanged, this, [this] {
        // A panel may have come, gone or changed its thickness: the item takes the new one and finds
        // its place again before App measures.
        m_height = barThickness();
        m_item->setHeight(m_height);
        emit geometryChanged();
        emit screenConfigurationChanged();
    });
    m_occlusionWatch = connect(&m_shell, &Shell::windowOcclusionChanged, this, &BarPresenter::geometryChanged);
    return true;
}

void StripPresenter::remove()
{
    stopClock();
    m_clock.discard();
    // The screen handler uses m_item unchecked, so it must be disconnected before the item goes.
    // This also keeps a later install() from connecting twice.
    disconnect(m_screensWatch);
    disconnect(m_occlusionWatch);
    if (m_item) {
        m_item->disconnect(this);
        m_item.reset();
    }
}

double StripPresenter::heightPt() const
{
    // While installed, the height given to the item is reported, not a newer one from the shell
    // that the item has not taken yet.
    return m_item ? m_height : barThickness();
}

double StripPresenter::devicePixelRatio() const
{
    if (m_item) {
        // The item's own screen comes first, then the first screen, then a ratio of 1.0 when there
        // is no screen at all.
        if (const auto screen = m_item->screen())
            return screen->devicePixelRatio;
    }
    const QList<ShellScreen> screens = m_shell.screens();
    return screens.isEmpty() ? 1.0 : screens.first().devicePixelRatio;
}

void StripPresenter::setWidthPt(double widthPt)
{
    m_width = widthPt;
    if (m_item)
        m_item->setLength(widthPt);
}

void StripPresenter::present(const QImage& image)
{
    if (!m_item || image.isNull())
        return;
    // A shallow copy: the slot keeps the pixels alive until it is assigned again two presents later.
    QImage& slot = m_frames[m_nextSlot];
    slot = image;
    m_nextSlot = 1 - m_nextSlot;
    m_item->setContents(slot);
}

bool StripPresenter::prefersCompact() const
{
    std::optional<ShellScreen> screen = m_item ? m_item->screen() : std::nullopt;
    if (!screen) {
        const QList<ShellScreen> screens = m_shell.screens();
        if (screens.isEmpty())
            return false;
        screen = screens.first();
    }
    // A top inset marks a screen with a camera housing, which takes room from the bar.
    return screen->safeAreaTop > 0.0;
}

double StripPresenter::cellSizePt() const
{
    if (!m_item)
        return 0.0;
    const double side = m_item->cellSize();
    return side > 0.0 && std::isfinite(side) ? side : 0.0;
}

std::optional<QColor> StripPresenter::backgroundColour() const
{
    return m_item ? m_item->background() : std::nullopt;
}

bool StripPresenter::isVisibleOnScreen() const
{
    return m_item && m_item->isVisible();
}

bool StripPresenter::isObscured() const
{
    if (!m_item)
        return true;
    if (!m_item->isVisible()) {
        // An item with no place at all has said what the desktop lacks.
        if (!m_item->isShownNowhere())
            qWarning("sonarglow: the desktop is not showing the status item: its top bar or tray has no room for it");
        return true;
    }
    const std::optional<QRectF> itemFrame = m_item->windowFrame();
    if (!itemFrame)
        return false;
    std::optional<ShellScreen> screen = m_item->screen();
    if (!screen) {
        const QList<ShellScreen> screens = m_shell.screens();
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

void StripPresenter::setPreferredFps(int fps)
{
    // The restart goes through the presenter's own stop and start, so the rule that an item must
    // exist still applies.
    if (m_clock.setPreferredFps(fps)) {
        stopClock();
        startClock();
    }
}

void StripPresenter::followRateCap()
{
    // A stopped clock stays stopped; a running one goes on at the new rate.
    if (m_clock.setRateCap(m_item->maxFrameRate())) {
        stopClock();
        startClock();
    }
}

void StripPresenter::startClock()
{
    if (m_clock.isRunning() || !m_item)
        return;
    // After a failure the clock stays stopped, so the next call tries again.
    if (!m_clock.start())
        qWarning("sonarglow: no display link available; the strip will not animate");
}

void StripPresenter::stopClock()
{
    m_clock.stop();
}

bool StripPresenter::isClockRunning() const
{
    return m_clock.isRunning();
}

void StripPresenter::setMenu(const QList<MenuItem>& items)
{
    // Before installation the entries are dropped, not stored, so the menu has to be set again
    // after install().
    if (!m_item)
        return;
    // The second callback fires for the root and for each submenu that opens. If a slot then calls
    // setMenu(), MenuHolder keeps the open menu and uses the new one for the next pop-up.
    m_menus->replace(MenuBuilder::build(
        items, m_shell, this, [this](const QString& id) { emit menuActionTriggered(id); },
        [this] { emit menuAboutToShow(); }));
}

bool StripPresenter::isMenuOpen() const
{
    return m_menus->isOpen();
}

void StripPresenter::onItemActivated()
{
    // A second activation while the menu is open closes it, as a second click on a menu's button does.
    if (m_menus->isOpen()) {
        m_menus->close();
        return;
    }
    if (!m_item)
        return;
    emit menuAboutToShow();
    // Where the item says (a strip's bottom left, a tray's point), else at the pointer; clicked() follows
    // once the menu has closed.
    const QPointF anchor = m_item ? m_item->menuAnchor().value_or(m_shell.pointerPosition()) : QPointF();
    if (!m_item || !m_menus->popUp(anchor))
        emit clicked();
}

} // namespace sonarglow
