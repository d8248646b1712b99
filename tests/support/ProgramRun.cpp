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

QStringList linesOf(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace sonarglow::test
