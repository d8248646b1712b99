/*
 * Runs a sound server for one test inside a temporary folder: PulseAudio, or PipeWire with its
 * pulse server when SONARGLOW_TEST_SOUND_SERVER is "pipewire". Launching only starts the process;
 * ready() then waits for an answer, makes PipeWire's devices, sets the default input and attaches
 * a recorder, called the keeper, to the sink's monitor. Client programs find the server through
 * PULSE_SERVER, which names the socket in that folder. kill() ends the server and its keepers and
 * removes the leftover socket, so that the same object can be started again.
 */
#include "PrivatePulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace sonarglow::test {

namespace {

// A test that crashes must not leave its server running: the children end with it.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// PipeWire's services run in a process group of their own, so that they are killed together.
void endWithParentInOwnGroup()
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Starts a session bus and PipeWire's three services, waits for them, and takes them all along when it
// is told to end.
const char* const kPipeWireScript = R"(sleep "$1"
trap 'trap - TERM; kill 0' TERM
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>&1 &
sleep 0.2
pipewire >/dev/null 2>&1 &
sleep 0.3
pipewire-pulse >/dev/null 2>&1 &
wireplumber >/dev/null 2>&1 &
wait)";

} // namespace

PrivatePulseServer::PrivatePulseServer(const QString& sinkName, int rate)
    : m_sinkName(sinkName)
    , m_rate(rate)
    , m_pipeWire(qEnvironmentVariable("SONARGLOW_TEST_SOUND_SERVER") == QLatin1String("pipewire"))
{
}

// When the server has already ended by itself, kill() is skipped and any keepers left are killed
// as their QProcess objects are destroyed.
PrivatePulseServer::~PrivatePulseServer()
{
    if (isRunning())
        kill(SIGTERM);
}

QString PrivatePulseServer::socketPath() const
{
    // PulseAudio gets this path on its command line. PipeWire's pulse server is given no path and
    // puts "native" into the folder that launchAfter() sets as PULSE_RUNTIME_PATH.
    return m_dir.filePath(m_pipeWire ? QStringLiteral("runtime/native") : QStringLiteral("native"));
}

QString PrivatePulseServer::address() const
{
    return QStringLiteral("unix:") + socketPath();
}

QProcessEnvironment PrivatePulseServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    return environment;
}

bool PrivatePulseServer::isRunning() const
{
    return m_server.state() != QProcess::NotRunning;
}

bool PrivatePulseServer::start()
{
    return launchAfter(0) && ready();
}

// Returns once the process runs, not once the server answers; with a delay, that process is still
// a sleeping shell. isRunning() is therefore true during the delay as well. The old problem is
// cleared first, so a restart does not report an earlier failure.
bool PrivatePulseServer::launchAfter(int delayMs)
{
    m_problem.clear();
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder for the server");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
    // No display: the server must not autolaunch a session bus that would outlive the test.
    environment.remove(QStringLiteral("DISPLAY"));
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_pipeWire) {
        // The folder must exist before the services put their sockets into it, and XDG_RUNTIME_DIR
        // is expected to be open to its owner alone.
        QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner
                                  | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus")));
        m_server.setProcessEnvironment(environment);
        // The script's "kill 0" signals its whole process group, and kill() signals the group by
        // the shell's pid. Without a group of its own, the first would hit the test too and the
        // second would find no such group.
        m_server.setChildProcessModifier(endWithParentInOwnGroup);
        // The word after the script becomes $0 and the delay $1: 1500 ms is passed as "1.5" for
        // sleep.
        m_server.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(kPipeWireScript),
                                              QStringLiteral("pipewire"), QString::number(delayMs / 1000.0)});
        if (!m_server.waitForStarted(30000)) {
            m_problem = QStringLiteral("PipeWire did not start: ") + m_server.errorString();
            return false;
        }
        return true;
    }
    m_server.setProcessEnvironment(environment);
    m_server.setChildProcessModifier(endWithParent);
    // With -n the default startup script is not read, so the server has only the devices loaded
    // here. An idle time of -1 keeps it up while no client is connected.
    const QStringList arguments{
        QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
        QStringLiteral("--enable-memfd=no"),
        QStringLiteral("--load=module-null-sink sink_name=%1 rate=%2").arg(m_sinkName).arg(m_rate),
        QStringLiteral("--load=module-null-source source_name=ci_mic rate=44100"),
        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socketPath()};
    // For 1500 ms the shell runs "sleep 1.5" first. The extra "pulseaudio" fills $0, so that "$@"
    // begins with the first real argument.
    if (delayMs > 0) {
        // The shell sleeps, then becomes the server: the pid stays the server's.
        m_server.start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"),
                                                         QStringLiteral("sleep %1; exec pulseaudio \"$@\"")
                                                             .arg(delayMs / 1000.0),
                                                         QStringLiteral("pulseaudio")}
                                                 + arguments);
    } else {
        m_server.start(QStringLiteral("pulseaudio"), arguments);
    }
    if (!m_server.waitForStarted(30000)) {
        m_problem = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return false;
    }
    return true;
}

// The order matters: pactl needs an answering server, the default input needs ci_mic, and the
// keeper needs the sink. PulseAudio has both devices from its command line, PipeWire gets them
// from makeDevices().
bool PrivatePulseServer::ready()
{
    if (!waitUntilAnswering()) {
        m_problem = QStringLiteral("the private PulseAudio server did not answer");
        return false;
    }
    if (m_pipeWire && !makeDevices()) {
        m_problem = QStringLiteral("PipeWire's pulse server did not make the null sink and microphone");
        return false;
    }
    // As in the harness: the silent microphone is the default input, also after a restart.
    if (!pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_mic")})) {
        m_problem = QStringLiteral("the private server's microphone could not be made the default input");
        return false;
    }
    if (!startKeeper(m_sinkName)) {
        m_problem = QStringLiteral("the keeper recorder did not connect");
        return false;
    }
    return true;
}

bool PrivatePulseServer::makeDevices()
{
    // The sink is the default output once the session manager has seen it.
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + m_sinkName,
                QStringLiteral("rate=%1").arg(m_rate)})
        || !pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("media.class=Audio/Source/Virtual"), QStringLiteral("sink_name=ci_mic"),
                   QStringLiteral("rate=44100"), QStringLiteral("channels=1")}))
        return false;
    const QDeadlineTimer deadline(5000);
    QString info;
    while (!deadline.hasExpired()) {
        // The request may come before the session manager knows the sink, so its result is ignored
        // and it is repeated until the server's info names the sink.
        pactl({QStringLiteral("set-default-sink"), m_sinkName});
        // The line break belongs to the match: without it, a sink "out" would also be found in
        // "Default Sink: out2".
        if (pactl({QStringLiteral("info")}, &info) && info.contains(QStringLiteral("Default Sink: ") + m_sinkName + QLatin1Char('\n')))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool PrivatePulseServer::waitUntilAnswering()
{
    const QDeadlineTimer deadline(30000);
    // Gives up early when the process has ended. The socket file is checked first to spare a pactl
    // run while there is nothing to connect to, but the file alone does not prove that a server
    // answers. A launch delay still running counts against the 30 seconds.
    while (!deadline.hasExpired() && isRunning()) {
        if (QFile::exists(socketPath()) && pactl({QStringLiteral("info")}))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Counts the record streams of all clients, one line of output each. A failed pactl gives -1,
// which startKeeper() tells apart from 0, no streams.
int PrivatePulseServer::recordStreams() const
{
    QString outputs;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, &outputs))
        return -1;
    return int(outputs.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

bool PrivatePulseServer::startKeeper(const QString& sink)
{
    // Taken before parec starts, so that its stream shows as an increase: with 2 streams before,
    // the loop below waits for a third.
    const int before = recordStreams();
    auto keeper = std::make_unique<QProcess>();
    keeper->setProcessEnvironment(clientEnvironment());
    keeper->setStandardOutputFile(QProcess::nullDevice());
    keeper->setChildProcessModifier(endWithParent);
    keeper->start(QStringLiteral("parec"),
                  {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--latency-msec=10")});
    if (!keeper->waitForStarted(30000))
        return false;
    // PipeWire's null sinks run their graph in short periods from the start.
    if (m_pipeWire) {
        m_keepers.push_back(std::move(keeper));
        return true;
    }
    const QDeadlineTimer deadline(5000);
    // A failed later count of -1 is not above the earlier one, so the wait goes on. If the first
    // count failed there is nothing to compare with, and the loop ends at the deadline with false;
    // leaving destroys the local QProcess, which kills the recorder.
    while (before < 0 || recordStreams() <= before) {
        if (deadline.hasExpired() || keeper->state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    m_keepers.push_back(std::move(keeper));
    // The null sink picks up the keeper's short latency only at its next block, two seconds after it
    // came up; a suspend and resume starts that block now.
    return pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("1")})
           && pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("0")});
}

// Returns the module index that pactl prints, "23" and a line break giving 23, or -1 when the sink
// or its keeper could not be set up.
int PrivatePulseServer::addSink(const QString& name, int rate)
{
    QString module;
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
                QStringLiteral("rate=%1").arg(rate)},
               &module)
        || !startKeeper(name))
        return -1;
    return module.trimmed().toInt();
}

void PrivatePulseServer::kill(int signalNumber)
{
    // The check also protects the test: processId() is 0 when nothing runs, and signalling pid 0
    // would reach the test's own process group.
    if (isRunning()) {
        // PipeWire's services go as one, as when a user's session stops them together.
        ::kill(m_pipeWire ? -pid_t(m_server.processId()) : pid_t(m_server.processId()), signalNumber);
        m_server.waitForFinished(5000);
    }
    for (const auto& keeper : m_keepers) {
        keeper->kill();
        keeper->waitForFinished(3000);
    }
    // ready() attaches a new keeper after a restart, so the old ones must not stay in the list.
    m_keepers.clear();
    // A server ended by SIGKILL cannot tidy up. A leftover socket would pass the file check in
    // waitUntilAnswering() before the next server listens.
    QFile::remove(socketPath());
    QFile::remove(m_dir.filePath(QStringLiteral("runtime/pid")));
}

// Runs pactl to its end against this server. False covers a program that did not start, a timeout,
// a crash and a non-zero exit code; the output is then left unchanged.
bool PrivatePulseServer::pactl(const QStringList& arguments, QString* output) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

// The caller owns the player, and destroying it stops the playback. Null means that paplay did not
// start; a wrong sink or file shows only later, in its exit code.
std::unique_ptr<QProcess> PrivatePulseServer::play(const QString& file, const QString& sink) const
{
    auto player = std::make_unique<QProcess>();
    player->setProcessEnvironment(clientEnvironment());
    player->start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, file});
    if (!player->waitForStarted(30000))
        return nullptr;
    return player;
}

QString PrivatePulseServer::tone(int frequency, double seconds, double amplitude) const
{
    // The name is built from the values: 440, 0.5 and 0.25 give "tone-440-0.5-0.25.wav", so
    // different tones do not overwrite each other.
    const QString path = m_dir.filePath(QStringLiteral("tone-%1-%2-%3.wav").arg(frequency).arg(seconds).arg(amplitude));
    const int written = QProcess::execute(
        QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(m_rate), QStringLiteral("-c"),
                                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path,
                                QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                QString::number(frequency), QStringLiteral("vol"), QString::number(amplitude)});
    // execute() returns a negative number when sox is missing or crashes, so these cases give an
    // empty path too.
    return written == 0 ? path : QString();
}

} // namespace sonarglow::test
