#include "surfaces/MenuHolder.h"

#include "platform/shell/Shell.h"

#include <QMenu>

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

bool MenuHolder::popUp(const QPointF& globalPos)
{
    if (!m_current)
        return false;
    if (m_popped)
        return true;
    m_popped = m_current.get();
    connect(m_popped, &QMenu::aboutToHide, this, &MenuHolder::onHidden);
    m_shell.popUpMenu(m_popped, globalPos);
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
