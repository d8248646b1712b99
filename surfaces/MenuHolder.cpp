#include "surfaces/MenuHolder.h"

#include "platform/shell/Shell.h"

#include <QMenu>

#include <algorithm>

namespace sonarglow {

MenuHolder::MenuHolder(Shell& shell, QObject* parent)
    : QObject(parent)
    , m_shell(shell)
{
}

MenuHolder::~MenuHolder()
{
    // Owners wait for a menu to close before they go; should one still be shown, close it first.
    if (m_popped) {
        disconnect(m_popped, nullptr, this, nullptr);
        m_popped->hide();
    }
}

void MenuHolder::replace(std::unique_ptr<QMenu> menu)
{
    // The menu popped up stays until it has closed: Qt reports the chosen entry after hiding it.
    if (m_popped && m_popped == m_current.get())
        m_poppedSuperseded = std::move(m_current);
    m_current = std::move(menu);
}

QPointF MenuHolder::placement(const QPointF& anchor, const QSizeF& size, const QList<ShellScreen>& screens)
{
    if (screens.isEmpty())
        return anchor;
    const ShellScreen* home = &screens.first();
    for (const ShellScreen& candidate : screens) {
        if (candidate.frame.contains(anchor)) {
            home = &candidate;
            break;
        }
    }
    const QRectF& screen = home->frame;
    // Qt would push a menu that does not fit below up over the anchor, and so over the panel and the
    // icon it was opened from; it opens above the anchor instead. A tray host's point lies inside its
    // panel, so there the menu stands on the panel rather than on the point.
    QPointF corner = anchor;
    if (anchor.y() + size.height() > screen.bottom()) {
        const QRectF& free = home->workArea;
        const bool inBottomPanel = !free.isEmpty() && anchor.y() > free.bottom() && free.bottom() < screen.bottom();
        corner.setY((inBottomPanel ? free.bottom() : anchor.y()) - size.height());
    }
    corner.setX(std::clamp(corner.x(), screen.left(), std::max(screen.left(), screen.right() - size.width())));
    corner.setY(std::clamp(corner.y(), screen.top(), std::max(screen.top(), screen.bottom() - size.height())));
    return corner;
}

bool MenuHolder::popUp(const QPointF& anchor)
{
    if (!m_current)
        return false;
    if (m_popped)
        return true;
    m_popped = m_current.get();
    connect(m_popped, &QMenu::aboutToHide, this, &MenuHolder::onHidden);
    // Polished, as popping up polishes it: the style's frame changes its size.
    m_popped->ensurePolished();
    m_shell.popUpMenu(m_popped, placement(anchor, QSizeF(m_popped->sizeHint()), m_shell.screens()));
    return true;
}

bool MenuHolder::isOpen() const
{
    return m_popped != nullptr;
}

void MenuHolder::close()
{
    if (m_popped && m_popped->isVisible())
        m_popped->hide();
}

void MenuHolder::onHidden()
{
    if (!m_popped || sender() != m_popped)
        return;
    disconnect(m_popped, &QMenu::aboutToHide, this, &MenuHolder::onHidden);
    QMetaObject::invokeMethod(this, [this] {
        // A superseded menu goes once its own event handling has unwound.
        if (m_poppedSuperseded)
            m_poppedSuperseded.release()->deleteLater();
        m_popped = nullptr;
        emit closed();
    }, Qt::QueuedConnection);
}

} // namespace sonarglow
