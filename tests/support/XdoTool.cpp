#include "XdoTool.h"

#include <QHash>
#include <QProcess>

namespace sonarglow::test {

QString xdotool(const QStringList& arguments)
{
    // Windows come and go in bursts while tests run side by side; a walk that trips over one of them
    // gets through on a later try.
    constexpr int kAttempts = 50;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(5000)) {
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        const QByteArray errors = tool.readAllStandardError();
        if (errors.contains("X Error of failed request"))
            continue;
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    return {};
}

QRect windowGeometry(const QString& name)
{
    const QString ids = xdotool({"search", "--onlyvisible", "--name", name});
    if (ids.isEmpty())
        return {};
    const QString shell = xdotool({"getwindowgeometry", "--shell", ids.split('\n').first()});
    QHash<QString, int> values;
    for (const QString& line : shell.split('\n')) {
        const auto parts = line.split('=');
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

} // namespace sonarglow::test
