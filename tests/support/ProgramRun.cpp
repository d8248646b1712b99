#include "ProgramRun.h"

namespace sonarglow::test {

ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs,
                      QProcess::ProcessChannelMode channels)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(channels);
    program.start(qEnvironmentVariable("SONARGLOW_BINARY"), arguments);
    ProgramRun run;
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

RunningProgram::RunningProgram(const QStringList& arguments, const QString& configHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SONARGLOW_FAKE_AUDIO", "1");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_CONFIG_HOME", configHome);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(qEnvironmentVariable("SONARGLOW_BINARY"), arguments);
}

RunningProgram::~RunningProgram()
{
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

QStringList linesOf(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace sonarglow::test
