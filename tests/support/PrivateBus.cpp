/*
 * Starts helper processes and holds the constructor until each reports on standard output that it
 * is up. PrivateBus writes a configuration, launches dbus-daemon with it and keeps the address the
 * daemon prints; BusHelper waits for its program's ready line. Failures end up in m_problem rather
 * than being thrown, so a caller checks problem() before using either.
 */
#include "PrivateBus.h"

#include "ProgramRun.h"

#include <QDir>
#include <QFile>

namespace sonarglow::test {

namespace {

constexpr int kStartTimeoutMs = 10000;

// Reads lines from the process until one equals `wanted` (or starts with it, when `prefix`).
QString waitForLine(QProcess* process, const QString& wanted, bool prefix)
{
    QString buffer;
    // Goes on after the process has exited while output remains, so a last line is not lost.
    while (process->state() != QProcess::NotRunning || process->bytesAvailable() > 0) {
        while (process->canReadLine()) {
            const QString line = QString::fromUtf8(process->readLine()).trimmed();
            if (line == wanted || (prefix && line.startsWith(wanted)))
                return line;
        }
        // The limit applies to each wait for more output, not to the whole search: a process that
        // keeps printing other lines can hold this longer than 10 s.
        if (!process->waitForReadyRead(kStartTimeoutMs) && !process->canReadLine())
            break;
    }
    return {};
}

} // namespace

PrivateBus::PrivateBus(const QString& folder)
{
    const QString socket = QDir(folder).filePath("bus-socket");
    const QString config = QDir(folder).filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_problem = "could not write the bus configuration";
        return;
    }
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <listen>unix:path=" + socket.toUtf8() + "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n"
               "    <allow own=\"*\"/>\n"
               "    <allow send_destination=\"*\"/>\n"
               "    <allow receive_sender=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n");
    // Closing flushes the text to disk before the daemon reads it.
    file.close();

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without forking the daemon stays this QProcess's own child, which the destructor can stop;
    // the address goes to descriptor 1, the output read below.
    m_daemon->start("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    if (!m_daemon->waitForStarted(kStartTimeoutMs)) {
        m_problem = "dbus-daemon could not be started (is the dbus-daemon package installed?)";
        return;
    }
    // Matched by its beginning, since the rest of the address depends on the folder and the
    // daemon.
    const QString line = waitForLine(m_daemon.get(), "unix:", true);
    if (line.isEmpty()) {
        m_problem = "dbus-daemon printed no address";
        return;
    }
    m_address = line;
}

PrivateBus::~PrivateBus()
{
    // m_daemon is still null if the configuration could not be written.
    stopProcess(m_daemon.get());
}

BusHelper::BusHelper(const QString& program, const QStringList& arguments)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs))
        m_problem = "could not start " + program;
    else if (waitForLine(m_process.get(), "ready", false).isEmpty())
        m_problem = program + " did not get ready";
}

BusHelper::~BusHelper()
{
    stopProcess(m_process.get());
}

} // namespace sonarglow::test
