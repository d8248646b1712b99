#include "app/QuickGraphics.h"

#include "capture/LogText.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSGRendererInterface>

namespace sonarglow {

namespace {

QtMessageHandler previousHandler = nullptr;

// While probing, Qt's own lines on each step that fails ("QXcbIntegration: Cannot create platform
// OpenGL context…") are left out: the program says once what the failure means.
void quietProbeHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform")))
        return;
    previousHandler(type, context, message);
}

// Makes a context on a small offscreen surface and makes it current, as Qt Quick's renderer would.
bool openGlWorks()
{
    previousHandler = qInstallMessageHandler(quietProbeHandler);
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
    QOffscreenSurface surface;
    surface.setFormat(QSurfaceFormat::defaultFormat());
    surface.create();
    if (!surface.isValid())
        return false;
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    if (!context.create() || !context.makeCurrent(&surface))
        return false;
    context.doneCurrent();
    return true;
}

} // namespace

bool chooseQuickGraphics()
{
    static const bool software = [] {
        if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
            return QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
        if (openGlWorks())
            return false;
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qWarning("sonarglow: OpenGL is not available on this display; the splash and welcome windows are "
                 "drawn by Qt Quick's software renderer, without their shader effects");
        return true;
    }();
    return software;
}

void reportSceneGraphErrors(QQuickWindow* window, const char* what)
{
    if (!window)
        return;
    // Emitted on the render thread too: the warning is written on the window's own thread.
    QObject::connect(window, &QQuickWindow::sceneGraphError, window,
                     [what](QQuickWindow::SceneGraphError, const QString& message) {
                         qWarning("sonarglow: the %s could not be drawn: %s", what, qPrintable(logText(message)));
                     });
}

} // namespace sonarglow
