/*
 * Finds an application's display name in the installed desktop entries. applicationKey() picks the
 * key, and the lookups turn a key into the path of a desktop file and read the name from it.
 * forProcess() tries the given key first and then the name of the process's executable. An empty
 * string means "no name" at every step.
 */
#include "platform/audio/ApplicationNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace sonarglow {

namespace {

// The Name of a desktop entry's main group; empty for hidden entries and unreadable files.
QString desktopEntryName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream stream(&file);
    bool inMainGroup = false;
    QString name;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header sets this anew, so a Name in a later group, such as an action's,
            // is not taken.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // Translated lines such as "Name[de]=" do not match, because a bracket follows the word.
        if (line.startsWith(QLatin1String("Name=")))
            name = line.mid(5).trimmed();
        else if (line == QLatin1String("NoDisplay=true") || line == QLatin1String("Hidden=true"))
            return {};
    }
    return name;
}

QString entryPath(const QString& id)
{
    // A slash would let the key point outside the applications folders themselves.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return {};
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + QLatin1String(".desktop"));
}

} // namespace

QString ApplicationNames::forProcess(qint64 pid, const QString& applicationKey)
{
    const QString name = forApplicationKey(applicationKey);
    if (!name.isEmpty() || pid <= 0)
        return name;
    // If the link cannot be read, the target and the file name are empty, and entryPath() turns
    // the empty key away.
    const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    const QString binary = QFileInfo(executable).fileName();
    return forApplicationKey(binary);
}

QString ApplicationNames::forApplicationKey(const QString& key)
{
    QString path = entryPath(key);
    // The exact spelling goes first: "Player" tries Player.desktop, then player.desktop.
    if (path.isEmpty())
        path = entryPath(key.toLower());
    return path.isEmpty() ? QString() : desktopEntryName(path);
}

QString ApplicationNames::applicationKey(const QString& applicationId, const QString& sandboxAppId,
                                        const QString& binary)
{
    if (!applicationId.isEmpty())
        return applicationId;
    if (!sandboxAppId.isEmpty())
        return sandboxAppId;
    return binary;
}

} // namespace sonarglow
