/*
 * Creates a window's platform window at once, without showing it.
 */
#include "services/WindowTitle.h"

#include <QWindow>

namespace sonarglow {

void hideWindowTitle(QWindow* window)
{
    if (window)
        window->create();
}

} // namespace sonarglow
