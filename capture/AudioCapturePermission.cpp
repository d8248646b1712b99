#include "capture/AudioCapturePermission.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <memory>

namespace sonarglow {

bool AudioCapturePermission::openSystemSettings()
{
    // No Linux desktop has a page for permitting the capture of what is played, and a general privacy
    // page says nothing about it: showing one would only make the caller wait for an activation that
    // the user has no reason to bring about.
    return false;
}

void AudioCapturePermission::notifyOnNextActivation(void (*callback)(void*), void* context)
{
    if (!callback)
        return;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) {
        notifyOnNextPass(callback, context);
        return;
    }
    // The connection removes itself when it fires, so each registration runs once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
        [callback, context, connection](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive || !*connection)
                return;
            QObject::disconnect(*connection);
            *connection = {};
            callback(context);
        });
}

void AudioCapturePermission::notifyOnNextPass(void (*callback)(void*), void* context)
{
    if (!callback)
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [callback, context] { callback(context); });
}

} // namespace sonarglow
