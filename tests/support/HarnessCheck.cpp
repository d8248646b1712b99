#include "HarnessCheck.h"

#include <QProcess>

namespace sonarglow::test {

bool runningInCi()
{
    return !qEnvironmentVariableIsEmpty("CI") && qgetenv("CI") != "false";
}

QString displayProblem()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("this test needs an X display (DISPLAY is not set)");
    return {};
}

QString audioServerProblem()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return QStringLiteral("this test needs a PulseAudio server (pactl info failed)");
    return {};
}

} // namespace sonarglow::test
