/*
 * Stands in for the desktop in tests by handing out items, panels and clocks that merely store
 * what they are told. Each factory returns null when the test has refused that kind; otherwise it
 * gives ownership to the caller, keeps a weak pointer for the test and counts the creation. New
 * items and panels take their geometry and ratio from the first screen at that moment, so screens
 * have to be set before they are made.
 */
#include "platform/testing/FakeShell.h"

#include <QMenu>

namespace sonarglow {

FakeShell::Item::Item(const QString& name, double lengthPt, double heightPt, bool visible,
                      std::optional<QRectF> frame, std::optional<ShellScreen> screen)
    : m_name(name)
    , m_length(lengthPt)
    , m_heightPt(heightPt)
    , m_visible(visible)
    , m_frame(frame)
    , m_screen(std::move(screen))
{
}

FakeShell::Panel::Panel(const QRectF& frame, double ratio)
    : m_frame(frame)
    , m_ratio(ratio)
{
}

FakeShell::FakeShell(QObject* parent)
    : Shell(parent)
{
    m_screens = {plainScreen()};
}

std::unique_ptr<StatusItem> FakeShell::createStatusItem(const QString& name, double lengthPt,
                                                        double heightPt)
{
    if (!m_statusItemsAvailable)
        return nullptr;
    // Without any screen both stay unset, even if the test has set an item frame.
    std::optional<QRectF> frame;
    std::optional<ShellScreen> screen;
    if (!m_screens.isEmpty()) {
        screen = m_screens.first();
        // Right-aligned on the first screen: an item 30 wide on the plain 1280-wide display starts
        // at x = 1250.
        frame = m_itemFrame.value_or(QRectF(screen->frame.right() - lengthPt, screen->frame.top(), lengthPt,
                                            heightPt));
    }
    auto item = std::make_unique<Item>(name, lengthPt, heightPt, m_newItemsVisible, frame, screen);
    m_lastItem = item.get();
    ++m_itemsCreated;
    return item;
}

std::unique_ptr<PanelWindow> FakeShell::createPanelWindow(const QRectF& frame)
{
    if (!m_panelsAvailable)
        return nullptr;
    // With no screens the ratio falls back to 2.0.
    auto panel = std::make_unique<Panel>(frame, m_screens.isEmpty() ? 2.0 : m_screens.first().devicePixelRatio);
    m_lastPanel = panel.get();
    ++m_panelsCreated;
    return panel;
}

std::unique_ptr<FrameClock> FakeShell::createFrameClock()
{
    if (!m_clocksAvailable)
        return nullptr;
    auto clock = std::make_unique<Clock>();
    m_lastClock = clock.get();
    ++m_clocksCreated;
    return clock;
}

void FakeShell::popUpMenu(QMenu* menu, const QPointF& globalPos)
{
    // Recorded before the menu opens, so handlers of its show signals already see the new values.
    // popup() does not block as exec() would.
    m_lastMenu = menu;
    m_lastMenuPos = globalPos;
    ++m_menuPopUps;
    // Offscreen, popping up is harmless and gives the menu its real show and hide signals.
    menu->popup(globalPos.toPoint());
}

QMenu* FakeShell::lastMenu() const
{
    return m_lastMenu;
}

// A key without an icon gives a null QIcon.
QIcon FakeShell::applicationIcon(const QString& appKey) const
{
    return m_icons.value(appKey);
}

ShellScreen FakeShell::plainScreen(double ratio)
{
    ShellScreen screen;
    screen.name = QStringLiteral("plain");
    screen.frame = QRectF(0, 0, 1280, 800);
    screen.devicePixelRatio = ratio;
    return screen;
}

ShellScreen FakeShell::housingScreen(double housingWidth, double housingHeight, double ratio)
{
    ShellScreen screen;
    screen.name = QStringLiteral("housing");
    screen.frame = QRectF(0, 0, 1512, 982);
    screen.devicePixelRatio = ratio;
    screen.safeAreaTop = housingHeight;
    // The areas beside the housing share what it leaves over. With the defaults, (1512 - 200) / 2
    // = 656, so the left one spans 0 to 656 and the right one 856 to 1512.
    const double left = (screen.frame.width() - housingWidth) / 2.0;
    screen.auxiliaryTopLeft = QRectF(0, 0, left, housingHeight);
    screen.auxiliaryTopRight = QRectF(left + housingWidth, 0, screen.frame.width() - left - housingWidth,
                                      housingHeight);
    return screen;
}

} // namespace sonarglow
