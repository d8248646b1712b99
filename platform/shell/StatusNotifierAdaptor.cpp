/*
 * Carries the tray's D-Bus property reads and method calls over to the StatusNotifierItem it is
 * attached to, and the item's icon change back out as a bus signal. It keeps no state beyond the
 * item pointer, so a tray reads whatever the item holds at that moment.
 */
#include "platform/shell/StatusNotifierAdaptor.h"

#include "platform/shell/StatusNotifierItem.h"

namespace sonarglow {

StatusNotifierAdaptor::StatusNotifierAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item)
    , m_item(item)
{
    // The tray learns of a new picture only through this relay, and then reads the icon
    // properties.
    connect(item, &StatusNotifierItem::newIcon, this, &StatusNotifierAdaptor::NewIcon);
}

QString StatusNotifierAdaptor::iconName() const
{
    return m_item->iconName();
}

QString StatusNotifierAdaptor::iconThemePath() const
{
    return m_item->iconThemePath();
}

StatusNotifierPixmaps StatusNotifierAdaptor::iconPixmap() const
{
    return m_item->iconPixmaps();
}

StatusNotifierToolTip StatusNotifierAdaptor::toolTip() const
{
    return m_item->toolTip();
}

// Hosts differ in which call a button makes; each one opens the program's menu.
void StatusNotifierAdaptor::Activate(int x, int y)
{
    m_item->activate(QPoint(x, y));
}

void StatusNotifierAdaptor::SecondaryActivate(int x, int y)
{
    m_item->activate(QPoint(x, y));
}

void StatusNotifierAdaptor::ContextMenu(int x, int y)
{
    m_item->activate(QPoint(x, y));
}

void StatusNotifierAdaptor::Scroll(int, const QString&)
{
}

} // namespace sonarglow
