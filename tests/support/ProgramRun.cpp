/*
 * Starts the binary named by SONARGLOW_BINARY through QProcess, either to its end under a time
 * limit or in the background. Both run functions begin with a result whose exit code is -1 and set
 * the code only after a normal exit, so a timeout, a crash and a failed start share that code.
 * RunningProgram hands its process to stopProcess, which asks for an end before it forces one.
 */
#include "ProgramRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace sonarglow::test {

bool writePreferences(const QString& configHome, const QByteArray& contents)
{
    // mkpath also succeeds when the folder is there already, so a second call just replaces the
    // file's contents.
    if (!QDir(configHome).mkpath("Quarrytone"))
        return false;
    QFile preferences(QDir(configHome).filePath("Quarrytone/sonarglow.conf"));
    return preferences.open(QIODevice::WriteOnly) && preferences.write(contents) == contents.size();
}

ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs,
                      QProcess::ProcessChannelMode channels)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(channels);
    program.start(qEnvironmentVariable("SONARGLOW_BINARY"), arguments);
    ProgramRun run;
    // False also when the program could not be started; the second wait below then returns at
    // once.
    if (!program.waitForFinished(timeoutMs)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    if (program.exitStatus() == QProcess::NormalExit)
        run.exitCode = program.exitCode();
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

ProgramRun runProgramWithCue(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs,
                             const QString& cue, const std::function<void(QProcess&)>& atCue)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(qEnvironmentVariable("SONARGLOW_BINARY"), arguments);
    ProgramRun run;
    if (!program.waitForStarted(timeoutMs))
        return run;
    const QDeadlineTimer deadline(timeoutMs);
    bool cued = false;
    while (program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Gives up after 50 ms without output, so the deadline is looked at even while the program
        // is silent.
        program.waitForReadyRead(50);
        run.out += QString::fromUtf8(program.readAllStandardOutput());
        // Searches all the text so far, so a cue split between two reads is still found. With the
        // cue "ready", a second line "ready now" matches and "not ready" does not.
        if (!cued && (run.out.startsWith(cue) || run.out.contains(QLatin1Char('\n') + cue))) {
            cued = true;
            atCue(program);
        }
    }
    // waitForFinished returns false for a process that has already ended, so the state tells that
    // case from a timeout.
    if (!program.waitForFinished(0) && program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.out += QString::fromUtf8(program.readAllStandardOutput());
    if (program.exitStatus() == QProcess::NormalExit)
        run.exitCode = program.exitCode();
    return run;
}

RunningProgram::RunningProgram(const QStringList& arguments, const QString& configHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SONARGLOW_FAKE_AUDIO", "1");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_CONFIG_HOME", configHome);
    environment.insert("PULSE_SERVER", "unix:" + configHome + "/no-audio-server");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(qEnvironmentVariable("SONARGLOW_BINARY"), arguments);
}

RunningProgram::~RunningProgram()
{
    stopProcess(&process, 5000);
}

void stopProcess(QProcess* process, int graceMs)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(graceMs)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

QStringList linesOf(const QString& text)
{
    // "a\n\nb\n" gives "a" and "b".
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace sonarglow::test
