#pragma once

class QQuickWindow;

namespace sonarglow {

// Qt Quick's renderer for the program's windows, chosen before the first Qt Quick window is made (Qt
// reads the choice only then): OpenGL where a context can be made on this display, else Qt Quick's
// software renderer, said once. Qt never falls back by itself; without this a display with no usable
// OpenGL ends the program when the first window is shown. A renderer the user chose through Qt's own
// variables (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left as it is. Returns whether the software
// renderer draws the windows.
bool chooseQuickGraphics();

// A failure of the window's scene graph later on (the graphics device lost, a context that cannot be
// made) is logged, naming the window; left unconnected, Qt would abort the program.
void reportSceneGraphErrors(QQuickWindow* window, const char* what);

} // namespace sonarglow
