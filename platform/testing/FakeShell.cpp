#include "platform/testing/FakeShell.h"

#include <QMenu>

namespace sonarglow {

FakeShell::FakeShell(QObject* parent)
    : Shell(parent)
{
    screenList = {plainScreen()};
}

std::unique_ptr<StatusItem> FakeShell::createStatusItem(const QString& name, double lengthPt,
                                                        double heightPt)
{
    if (!statusItemsAvailable)
        return nullptr;
    auto item = std::make_unique<Item>();
    item->name = name;
    item->itemLength = lengthPt;
    item->heightPt = heightPt;
    item->visible = newItemsVisible;
    if (!screenList.isEmpty()) {
        const ShellScreen& screen = screenList.first();
        item->onScreen = screen;
        item->frame = itemFrame.value_or(QRectF(screen.frame.right() - lengthPt, screen.frame.top(),
                                                lengthPt, heightPt));
    }
    lastItem = item.get();
    ++itemsCreated;
    return item;
}

std::unique_ptr<PanelWindow> FakeShell::createPanelWindow(const QRectF& frame)
{
    if (!panelsAvailable)
        return nullptr;
    auto panel = std::make_unique<Panel>();
    panel->frame_ = frame;
    if (!screenList.isEmpty())
        panel->ratio = screenList.first().devicePixelRatio;
    lastPanel = panel.get();
    ++panelsCreated;
    return panel;
}

std::unique_ptr<FrameClock> FakeShell::createFrameClock()
{
    if (!clocksAvailable)
        return nullptr;
    auto clock = std::make_unique<Clock>();
    lastClock = clock.get();
    ++clocksCreated;
    return clock;
}

void FakeShell::popUpMenu(QMenu* menu, const QPointF& globalPos)
{
    lastMenu = menu;
    lastMenuPos = globalPos;
    ++menuPopUps;
    // Offscreen, popping up is harmless and gives the menu its real show and hide signals.
    menu->popup(globalPos.toPoint());
}

QIcon FakeShell::applicationIcon(const QString& appKey) const
{
    return icons.value(appKey);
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
    const double left = (screen.frame.width() - housingWidth) / 2.0;
    screen.auxiliaryTopLeft = QRectF(0, 0, left, housingHeight);
    screen.auxiliaryTopRight = QRectF(left + housingWidth, 0, screen.frame.width() - left - housingWidth,
                                      housingHeight);
    return screen;
}

} // namespace sonarglow
