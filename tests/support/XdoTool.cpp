/*
 * Gets window facts from the X server by running the xdotool program and parsing its text. Every
 * query goes through xdotool(), which repeats a run broken by an X error; windowGeometry() and
 * mappedWindows() first search for ids, then ask for each geometry in a second run. splashPassed()
 * polls mappedWindows() until the splash has come and gone. All calls block the calling thread.
 */
#include "XdoTool.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QThread>

namespace sonarglow::test {

QString xdotool(const QStringList& arguments)
{
    // Windows come and go in bursts while tests run side by side; a walk that trips over one of them
    // gets through on a later try.
    constexpr int kAttempts = 50;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        // Also false when xdotool could not be started, so a missing tool gives an empty result at
        // once, without the retries.
        if (!tool.waitForFinished(30000)) {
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

namespace {

// The geometry of one window by its id.
QRect geometryOf(const QString& id)
{
    const QString shell = xdotool({"getwindowgeometry", "--shell", id});
    QHash<QString, int> values;
    for (const QString& line : shell.split('\n')) {
        const auto parts = line.split('=');
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    // A key that is absent counts as 0, so a window that closed since the search gives an empty
    // rectangle.
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

} // namespace

QRect windowGeometry(const QString& name)
{
    const QString ids = xdotool({"search", "--onlyvisible", "--name", name});
    if (ids.isEmpty())
        return {};
    return geometryOf(ids.split('\n').first());
}

QList<QRect> mappedWindows(qint64 pid)
{
    QList<QRect> windows;
    const QString ids = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
        windows.append(geometryOf(id));
    return windows;
}

bool splashPassed(qint64 pid, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    auto splashShown = [pid] {
        for (const QRect& window : mappedWindows(pid)) {
            if (window.size() == QSize(640, 480))
                return true;
        }
        return false;
    };
    // First waits while no splash is seen, then while one is; both waits share the one deadline.
    for (const bool shown : {false, true}) {
        while (splashShown() == shown) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
    }
    return true;
}

} // namespace sonarglow::test
