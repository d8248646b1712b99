/*
 * Activates one window, judging by the platform's name whether raising it makes sense.
 */
#include "services/AppActivation.h"

#include <QGuiApplication>
#include <QWindow>

namespace sonarglow {

void activateApp(QWindow* asked)
{
    // A hidden window is left hidden: the caller has to show it before asking.
    if (!asked || !asked->isVisible() || asked->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return;
    if (screenShowsWindows())
        asked->raise();
    asked->requestActivate();
}

bool screenShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace sonarglow
