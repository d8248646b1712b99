#include "services/AppActivation.h"

#include <QGuiApplication>
#include <QWindow>

namespace sonarglow {

void activateApp()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
            continue;
        window->raise();
        window->requestActivate();
    }
}

} // namespace sonarglow
