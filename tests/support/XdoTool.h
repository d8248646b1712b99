#pragma once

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

} // namespace sonarglow::test
