/*
 * Makes one offscreen QRhi on demand and lets its users share it. acquire() keeps a weak pointer,
 * so the shared pointers it returns are what keeps the device alive, and the last one to go runs
 * the deleter set in createOpenGl() or by the factory.
 */
#include "visualisers/GpuContext.h"

#include "visualisers/RhiPrivate.h"

#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QSurfaceFormat>
#include <QThread>

namespace sonarglow {

namespace {

std::weak_ptr<QRhi>& sharedRhi()
{
    static std::weak_ptr<QRhi> rhi;
    return rhi;
}

GpuContext::Factory& customFactory()
{
    static GpuContext::Factory factory;
    return factory;
}

} // namespace

std::shared_ptr<QRhi> GpuContext::acquire()
{
    if (std::shared_ptr<QRhi> rhi = sharedRhi().lock())
        return rhi;
    std::shared_ptr<QRhi> rhi = customFactory() ? customFactory()() : createOpenGl();
    if (rhi && rhi->backend() == QRhi::Null)
        rhi.reset();
    if (rhi)
        sharedRhi() = rhi;
    return rhi;
}

bool GpuContext::isAvailable()
{
    // The result stays fixed for the process, even when setFactory() installs another factory
    // later.
    static const bool available = acquire() != nullptr;
    return available;
}

bool GpuContext::isInUse()
{
    return !sharedRhi().expired();
}

void GpuContext::setFactory(Factory factory)
{
    // A QRhi that is still held stays shared; the new factory is used once acquire() finds none
    // alive.
    customFactory() = std::move(factory);
}

QShader GpuContext::loadShader(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QShader::fromSerialized(file.readAll());
}

std::shared_ptr<QRhi> GpuContext::createOpenGl()
{
    // The fallback surface is a window-system object: it can only be made on the GUI thread.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return {};

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);

    std::unique_ptr<QOffscreenSurface> surface(QRhiGles2InitParams::newFallbackSurface(format));
    if (!surface || !surface->isValid())
        return {};
    QRhiGles2InitParams params;
    params.format = format;
    params.fallbackSurface = surface.get();
    QRhi* rhi = QRhi::create(QRhi::OpenGLES2, &params);
    if (!rhi)
        return {};
    // From here the deleter owns the surface. Until QRhi::create() has succeeded the unique_ptr
    // holds it, so an early return frees it. The QRhi goes first because its cleanup may need a
    // surface to make the OpenGL context current.
    QOffscreenSurface* fallback = surface.release();
    return std::shared_ptr<QRhi>(rhi, [fallback](QRhi* made) {
        delete made;
        delete fallback;
    });
}

} // namespace sonarglow
