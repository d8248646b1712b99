/*
 * Looks at environment variables, the PATH and a run of pactl to tell whether a test can run here;
 * SONARGLOW_REQUIRE fails or skips on a non-empty answer, as runningInCi() decides.
 */
#include "HarnessCheck.h"

#include <QProcess>
#include <QStandardPaths>

namespace sonarglow::test {

bool runningInCi()
{
    // An unset or empty CI and the exact text "false" count as outside CI; any other value, even
    // "0", counts as CI.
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
    if (!pactl.waitForFinished(30000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return QStringLiteral("this test needs a PulseAudio server (pactl info failed)");
    return {};
}

QString privateAudioServerProblem()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        return QStringLiteral("this test needs the pulseaudio server program");
    return {};
}

} // namespace sonarglow::test
