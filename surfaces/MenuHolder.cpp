#include "surfaces/MenuHolder.h"

#include "platform/shell/Shell.h"

#include <QMenu>

namespace sonarglow {

MenuHolder::MenuHolder(Shell& shell, QObject* parent)
    : QObject(parent)
    , shell(shell)
{
}

MenuHolder::~MenuHolder()
{
    // Owners wait for a menu to close before they go; should one still be shown, close it first.
    if (popped) {
        disconnect(popped, nullptr, this, nullptr);
        popped->hide();
    }
}

void MenuHolder::replace(std::unique_ptr<QMenu> menu)
{
    // The menu popped up stays until it has closed: Qt reports the chosen entry after hiding it.
    if (popped && popped == current.get())
        poppedSuperseded = std::move(current);
    current = std::move(menu);
}

bool MenuHolder::popUp(const QPointF& globalPos)
{
    if (!current)
        return false;
    if (popped)
        return true;
    popped = current.get();
    connect(popped, &QMenu::aboutToHide, this, &MenuHolder::onHidden);
    shell.popUpMenu(popped, globalPos);
    return true;
}

bool MenuHolder::isOpen() const
{
    return popped != nullptr;
}

void MenuHolder::onHidden()
{
    if (!popped || sender() != popped)
        return;
    disconnect(popped, &QMenu::aboutToHide, this, &MenuHolder::onHidden);
    QMetaObject::invokeMethod(this, [this] {
        // A superseded menu goes once its own event handling has unwound.
        if (poppedSuperseded)
            poppedSuperseded.release()->deleteLater();
        popped = nullptr;
        emit closed();
    }, Qt::QueuedConnection);
}

} // namespace sonarglow
