#pragma once

namespace sonarglow {

// Brings this program to the front before one of its windows is shown: every visible window that takes
// focus is raised and asks the window manager to activate it. A menu-bar program has no window of its
// own in front otherwise.
void activateApp();

} // namespace sonarglow
