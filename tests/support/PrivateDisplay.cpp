/*
 * Starts an Xvfb server, points this process's DISPLAY at it and runs desktop programs there. The
 * constructor changes the environment in steps: offscreen first, DISPLAY once the number is known,
 * xcb as the very last, so a return on failure leaves a platform that needs no X server. Programs
 * started through DesktopProgram inherit this environment, so they must be created after the
 * display.
 */
#include "PrivateDisplay.h"

#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QThread>

namespace sonarglow::test {

namespace {
// Points to the display without owning it. It is set before any step that can fail, so current()
// may return a display whose problem() is not empty.
const PrivateDisplay* currentDisplay = nullptr;
} // namespace

PrivateDisplay::PrivateDisplay(Desktop desktop)
{
    currentDisplay = this;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!m_folder.isValid()) {
        m_problem = QStringLiteral("no temporary folder for the private display");
        return;
    }
    // Xvfb picks a free display number itself and writes it to the descriptor it is given.
    const QString numberFile = QDir(m_folder.path()).filePath("display");
    m_server = std::make_unique<QProcess>();
    // Xvfb reports every display number it finds taken; only a failure to start is worth showing.
    const QString log = QDir(m_folder.path()).filePath("xvfb.log");
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->setStandardOutputFile(log);
    // The number file arrives as $0 and is opened as descriptor 3. Because of exec, Xvfb replaces
    // the shell under the same pid, so m_server is the server itself.
    m_server->start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>\"$0\""),
                     numberFile});
    // This only shows that sh started; a missing Xvfb is noticed below, when the process ends
    // without writing a number.
    if (!m_server->waitForStarted(30000)) {
        m_problem = QStringLiteral("Xvfb could not be started");
        return;
    }
    QByteArray number;
    for (int attempt = 0; attempt < 200 && number.isEmpty(); ++attempt) {
        QFile file(numberFile);
        if (file.open(QIODevice::ReadOnly))
            number = file.readLine().trimmed();
        if (number.isEmpty()) {
            if (m_server->state() == QProcess::NotRunning)
                break;
            QThread::msleep(25);
        }
    }
    if (number.isEmpty()) {
        QFile output(log);
        output.open(QIODevice::ReadOnly);
        m_problem = QStringLiteral("Xvfb did not come up (is the xvfb package installed?): ")
            + QString::fromLocal8Bit(output.readAll().right(400));
        return;
    }
    qputenv("DISPLAY", ":" + number);
    // xprop finds the display through the DISPLAY set just above. The area 0, 24, 1280, 776 leaves
    // out the top 24 of the screen's 800 rows: 24 + 776 = 800.
    if (desktop == Desktop::TopBar) {
        QProcess xprop;
        xprop.setProcessChannelMode(QProcess::MergedChannels);
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_GTK_WORKAREAS_D0"),
                     QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_GTK_WORKAREAS_D0"),
                     QStringLiteral("0, 24, 1280, 776")});
        if (!xprop.waitForFinished(30000) || xprop.exitStatus() != QProcess::NormalExit || xprop.exitCode() != 0) {
            m_problem = QStringLiteral("the private display's top bar could not be reserved (is x11-utils installed?): ")
                + QString::fromLocal8Bit(xprop.readAll().right(400));
            return;
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
}

PrivateDisplay::~PrivateDisplay()
{
    stopProcess(m_server.get());
    currentDisplay = nullptr;
}

const PrivateDisplay* PrivateDisplay::current()
{
    return currentDisplay;
}

DesktopProgram::DesktopProgram(const QString& program, const QStringList& arguments)
    : m_process(std::make_unique<QProcess>())
    , m_program(program)
{
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start(program, arguments);
    // The result is left to problem(), which looks at the state when asked and so also covers a
    // program that started and ended later.
    m_process->waitForStarted(5000);
}

DesktopProgram::~DesktopProgram()
{
    stopProcess(m_process.get());
}

QString DesktopProgram::problem() const
{
    if (m_process->state() != QProcess::Running)
        return m_program + QStringLiteral(" is not running (is it installed?)");
    return {};
}

} // namespace sonarglow::test
