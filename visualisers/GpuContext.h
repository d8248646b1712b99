#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QRhi;
class QShader;
class QString;
QT_END_NAMESPACE

namespace sonarglow {

// The one offscreen QRhi that the GPU renderers share. The context keeps only a weak reference:
// the QRhi lives exactly as long as some renderer holds it, and the next user after the last one
// let go gets a fresh one. Everything here runs on the GUI thread.
class GpuContext
{
public:
    // The live shared QRhi, or a new one. Empty when none can be made; a failure is not
    // remembered, so the next call tries again. A Null-backend QRhi never counts.
    static std::shared_ptr<QRhi> acquire();

    // Whether a QRhi could be made, probed once per process; the probe's QRhi is dropped at once.
    static bool isAvailable();

    // Whether some user holds the shared QRhi right now.
    static bool isInUse();

    // How a new QRhi is made; the default is createOpenGl. Tests install their own to simulate a
    // device that fails or comes up without a GPU. An empty factory restores the default.
    using Factory = std::function<std::shared_ptr<QRhi>()>;
    static void setFactory(Factory factory);

    // A baked shader package from the resources; an invalid QShader when it is missing or unreadable.
    static QShader loadShader(const QString& resource);

    // An OpenGL QRhi (3.3 core) over an offscreen fallback surface, which is destroyed after the QRhi.
    // Needs a QGuiApplication and its thread; empty without a usable display.
    static std::shared_ptr<QRhi> createOpenGl();
};

} // namespace sonarglow
