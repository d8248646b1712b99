#pragma once

namespace sonarglow {

// Brings this program to the front before one of its windows is shown: every visible window that takes
// focus is raised (where windows can be) and asks the window manager to activate it. A menu-bar program
// has no window of its own in front otherwise.
void activateApp();

// Whether windows can be raised at all: not on the platforms that draw windows nowhere (offscreen,
// minimal), where every raise would only log that it is not supported.
bool windowsCanBeRaised();

} // namespace sonarglow
