/*
 * Starts the new instance before this one has quit, so for a moment both may run.
 */
#include "services/Relaunch.h"

#include "capture/LogText.h"

#include <QCoreApplication>
#include <QProcess>

namespace sonarglow {

void relaunchApp()
{
    // Drops the first argument, the program's own name, because startDetached() takes the program
    // separately.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
        qWarning("sonarglow: relaunch failed: could not start %s",
                 qUtf8Printable(logText(QCoreApplication::applicationFilePath())));
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace sonarglow
