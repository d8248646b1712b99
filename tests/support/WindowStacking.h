#pragma once

#include <QList>

class QWindow;

namespace sonarglow::test {

// The given shown windows in the order the X server stacks them, bottom first (a window under a window
// manager's frame counts at its frame's place); windows not on the X display are left out.
QList<QWindow*> stackingOrder(const QList<QWindow*>& windows);

} // namespace sonarglow::test
