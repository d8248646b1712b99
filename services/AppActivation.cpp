/*
 * Walks the program's top-level windows and asks for activation of those that are visible and
 * accept focus. The platform name, read once per call, decides whether they are also raised first.
 */
#include "services/AppActivation.h"

#include <QGuiApplication>
#include <QWindow>

namespace sonarglow {

void activateApp()
{
    const bool raise = screenShowsWindows();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
            continue;
        if (raise)
            window->raise();
        window->requestActivate();
    }
}

bool screenShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace sonarglow
