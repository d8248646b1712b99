#include "capture/AudioCapturePermission.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace sonarglow {

namespace {

// No Linux desktop has a page for permitting the capture of what is played.
bool openAudioCapturePrivacyPage()
{
    return false;
}

bool openGeneralPrivacyPage()
{
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    if (!desktop.contains("GNOME"))
        return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, {QStringLiteral("privacy")});
}

} // namespace

bool AudioCapturePermission::openSystemSettings()
{
    return openAudioCapturePrivacyPage() || openGeneralPrivacyPage();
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
