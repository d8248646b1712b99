#pragma once

#include <QList>
#include <QRect>
#include <QStringList>

namespace sonarglow::test {

// Runs xdotool with these arguments and returns what it printed, trimmed (empty when it found nothing or
// did not finish). A search walks the whole window tree; when a window of another program closes during
// the walk, the X server answers with an error and xdotool stops without a result. Such a run tells
// nothing about the windows asked for, so it is run again until one walk completes.
QString xdotool(const QStringList& arguments);

// The geometry of the first mapped window with that name, from the X server itself; empty when none is.
QRect windowGeometry(const QString& name);

// The geometries of the mapped windows of a process.
QList<QRect> mappedWindows(qint64 pid);

// The program shows its splash (640 x 480) for about four seconds at start. Waits until it has shown and
// gone, so that what a test measures next is not covered by it; false when it did not within the time.
bool splashPassed(qint64 pid, int timeoutMs = 15000);

} // namespace sonarglow::test
