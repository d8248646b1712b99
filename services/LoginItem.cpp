/*
 * Opening at login rests on one autostart entry; no copy of the state is kept here, so isEnabled()
 * asks the entry itself.
 */
#include "services/LoginItem.h"

#include "capture/LogText.h"
#include "platform/services/AutostartEntry.h"

#include <QCoreApplication>

namespace sonarglow::launchAtLogin {

namespace {

// Determines the entry's path for reading, writing and removing alike; under a new name, an entry
// already written would no longer be found.
const QString kEntryName = QStringLiteral("sonarglow");

} // namespace

bool supported()
{
    return true;
}

bool isEnabled()
{
    return AutostartEntry::isActive(AutostartEntry::pathFor(kEntryName));
}

bool setEnabled(bool on)
{
    const QString path = AutostartEntry::pathFor(kEntryName);
    QString error;
    const bool done = on ? AutostartEntry::write(path, kEntryName, QCoreApplication::applicationFilePath(), &error)
                         : AutostartEntry::remove(path, &error);
    if (!done)
        qWarning("sonarglow: could not %s login item: %s", on ? "register" : "unregister", qUtf8Printable(logText(error)));
    return isEnabled();
}

} // namespace sonarglow::launchAtLogin
