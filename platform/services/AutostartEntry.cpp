/*
 * Creates, deletes and judges a desktop entry file that starts a program at login. The functions
 * share no state: the caller passes the path, normally from pathFor(), and write() gets its
 * command line from execValue(). Failures come back as false with a text in *error, which must not
 * be null. isActive() parses the file by its own small set of rules and does not depend on write()
 * having made it.
 */
#include "platform/services/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace sonarglow {

namespace {

const QString kMainGroup = QStringLiteral("[Desktop Entry]");

} // namespace

QString AutostartEntry::pathFor(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + name + QStringLiteral(".desktop");
}

QString AutostartEntry::execValue(const QString& program)
{
    // Quoting rule of an Exec argument first; the string-value escape of the backslash is applied to
    // the result, since readers undo it before they unquote.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control)
            return {};
        // These four keep a special meaning inside double quotes, so each gets a backslash in
        // front.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // By here /a$b has become "/a\$b", quotes included, and it leaves as "/a\\$b". A backslash in
    // the path itself was escaped to two above and ends as four.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A single percent sign would start a field code; 100% is written as 100%%.
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return quoted;
}

bool AutostartEntry::write(const QString& path, const QString& name, const QString& program, QString* error)
{
    const QString exec = execValue(program);
    // Even an empty path yields the two quotes, so an empty value can only mean a control
    // character.
    if (exec.isEmpty()) {
        *error = QStringLiteral("the program's path holds a control character");
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("could not make the folder %1").arg(folder);
        return false;
    }
    // The text goes to a temporary file that takes the place of the entry in commit(); a return
    // before that leaves an existing entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    out << kMainGroup << '\n'
        << "Type=Application\n"
        << "Name=" << name << '\n'
        << "Exec=" << exec << '\n'
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    // The stream buffers its text, so it has to reach the file before commit() closes it.
    out.flush();
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool AutostartEntry::remove(const QString& path, QString* error)
{
    QFile file(path);
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone; the second test makes sure
    // such a link is still removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!file.remove()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool AutostartEntry::isActive(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    bool inMainGroup = false;
    bool hasExec = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Another group's header clears the flag, so an Exec key of a desktop action does not
            // count.
            inMainGroup = line == kMainGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            hasExec = true;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    // A disabling key returns as soon as it is met, so it wins whether it stands before or after
    // Exec.
    return hasExec;
}

} // namespace sonarglow
