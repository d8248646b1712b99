#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace sonarglow::test {

// What a finished run of the built sonarglow binary printed. The exit code is -1 when the program
// crashed, and when it did not finish in time (it is then killed and nothing of its output is kept).
struct ProgramRun {
    int exitCode = -1;
    QString out; // with merged channels, everything it printed
    QString err;
};

// Runs the binary named by SONARGLOW_BINARY with the arguments and environment and waits for its end.
ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs,
                      QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);

// As runProgram with merged channels, and once the program has printed a line that starts with `cue`,
// atCue runs once with the running process (to send it a signal, or to take its audio server away).
// What it printed is kept in `out` also when it did not finish in time.
ProgramRun runProgramWithCue(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs,
                             const QString& cue, const std::function<void(QProcess&)>& atCue);

// The binary named by SONARGLOW_BINARY running in the background on the X display, drawing the
// synthetic signal, with its preferences in `configHome`; stopped in order (then killed) when destroyed.
// It is kept off the harness's audio server, whose streams the audio tests count while it runs.
class RunningProgram {
public:
    RunningProgram(const QStringList& arguments, const QString& configHome);
    ~RunningProgram();

    QProcess process;
};

// Writes the program's preferences file under `configHome` (as XDG_CONFIG_HOME) with `contents`;
// false when it could not be written.
bool writePreferences(const QString& configHome, const QByteArray& contents);

// Ends a process the test started: SIGTERM, then SIGKILL when it has not ended after `graceMs`.
// Harmless on a null or finished process.
void stopProcess(QProcess* process, int graceMs = 3000);

// The lines of a text, empty lines left out.
QStringList linesOf(const QString& text);

} // namespace sonarglow::test
