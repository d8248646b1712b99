// The exit status of the one-shot modes (verify, one frame, the welcome and splash window captures)
// tells the truth: 0 only when the job was done, 1 when nothing was captured, when the capture was lost
// on the way, and when a signal cut the run short (after the ordered stop). The strip itself ends with
// 0 after a signal. The verify runs use an audio server of the
// test's own, which it can take away or rob of the tapped sink mid-run.
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/PrivatePulseServer.h"
#include "support/ProgramRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

using sonarglow::test::PrivatePulseServer;
using sonarglow::test::ProgramRun;

namespace {

enum class Mode { Verify, Shot, WelcomeCapture, SplashCapture, Strip };
// What happens once the mode runs (after its first level line, or once the strip draws).
enum class Event { Nothing, NoServer, NoFrame, ServerGone, TappedSinkGone, Terminate, TerminateTwice, Interrupt };

// What a capture lost by the end says of itself.
const QString kServerLostLine = QStringLiteral("capture: lost: no sound server is reachable");
const QString kSinkLostLine = QStringLiteral("capture: lost: the output dock_sink went away");

} // namespace

Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(Event)

class TestOneShotStatus : public QObject {
    Q_OBJECT

    PrivatePulseServer m_server;
    QTemporaryDir m_dir;

    QProcessEnvironment environment(Mode mode, Event event) const
    {
        QProcessEnvironment environment = m_server.clientEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
        if (event == Event::NoServer || event == Event::NoFrame)
            environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("none")));
        if (mode == Mode::Verify) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            return environment;
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The window captures wait longer than a signal takes to arrive.
        if (mode == Mode::WelcomeCapture) {
            environment.insert(QStringLiteral("SONARGLOW_WELCOME_SHOT"), m_dir.filePath(QStringLiteral("frame.png")));
            environment.insert(QStringLiteral("SONARGLOW_WELCOME_SHOT_MS"), QStringLiteral("20000"));
        } else if (mode == Mode::SplashCapture) {
            environment.insert(QStringLiteral("SONARGLOW_SPLASH_SHOT"), m_dir.filePath(QStringLiteral("frame.png")));
        }
        // The drawing needs no capture; a shot without frames runs out of time quickly.
        if (event == Event::NoFrame)
            environment.insert(QStringLiteral("SONARGLOW_SHOT_TIMEOUT_MS"), QStringLiteral("1500"));
        else
            environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        return environment;
    }

private slots:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::PrivateDisplay::current()
                          ? sonarglow::test::PrivateDisplay::current()->problem()
                          : QStringLiteral("no display of the test's own"));
        SONARGLOW_REQUIRE(sonarglow::test::privateAudioServerProblem());
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        if (!m_server.isRunning())
            QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
    }

    void exitStatusTellsTheTruth_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<Event>("event");
        QTest::addColumn<int>("status");
        QTest::newRow("verify: captured to the end") << Mode::Verify << Event::Nothing << 0;
        QTest::newRow("verify: nothing captured") << Mode::Verify << Event::NoServer << 1;
        QTest::newRow("verify: server gone mid-run") << Mode::Verify << Event::ServerGone << 1;
        QTest::newRow("verify: tapped sink gone mid-run") << Mode::Verify << Event::TappedSinkGone << 1;
        QTest::newRow("verify: SIGTERM") << Mode::Verify << Event::Terminate << 1;
        QTest::newRow("verify: SIGINT") << Mode::Verify << Event::Interrupt << 1;
        QTest::newRow("shot: written") << Mode::Shot << Event::Nothing << 0;
        QTest::newRow("shot: no frame in time") << Mode::Shot << Event::NoFrame << 1;
        QTest::newRow("shot: SIGTERM") << Mode::Shot << Event::Terminate << 1;
        QTest::newRow("shot: SIGINT") << Mode::Shot << Event::Interrupt << 1;
        QTest::newRow("welcome capture: SIGTERM") << Mode::WelcomeCapture << Event::Terminate << 1;
        QTest::newRow("splash capture: SIGINT") << Mode::SplashCapture << Event::Interrupt << 1;
        QTest::newRow("strip: SIGTERM") << Mode::Strip << Event::Terminate << 0;
        // As a process group's kill often comes: the second is the same request, the stop is in order.
        QTest::newRow("strip: two SIGTERMs 10 ms apart") << Mode::Strip << Event::TerminateTwice << 0;
    }

    void exitStatusTellsTheTruth()
    {
        QFETCH(Mode, mode);
        QFETCH(Event, event);
        QFETCH(int, status);
        const QString shot = m_dir.filePath(QStringLiteral("frame.png"));
        QFile::remove(shot);
        QStringList arguments;
        if (mode == Mode::Verify)
            arguments = {QStringLiteral("--verify-audio")};
        else if (mode == Mode::Shot)
            arguments = {QStringLiteral("--shot"), shot};
        int sinkModule = -1;
        if (event == Event::TappedSinkGone) {
            sinkModule = m_server.addSink(QStringLiteral("dock_sink"), 48000);
            QVERIFY(sinkModule >= 0);
            arguments += {QStringLiteral("--source"), QStringLiteral("dock_sink")};
        }
        const QString cue = mode == Mode::Verify ? QStringLiteral("rms ") : QStringLiteral("sonarglow: drawing in the");
        const ProgramRun run = sonarglow::test::runProgramWithCue(
            arguments, environment(mode, event), 30000, cue, [&](QProcess& program) {
                switch (event) {
                case Event::ServerGone:
                    m_server.kill(SIGKILL);
                    break;
                case Event::TappedSinkGone:
                    m_server.pactl({QStringLiteral("unload-module"), QString::number(sinkModule)});
                    break;
                case Event::Terminate:
                case Event::Interrupt:
                    ::kill(pid_t(program.processId()), event == Event::Terminate ? SIGTERM : SIGINT);
                    break;
                case Event::TerminateTwice:
                    ::kill(pid_t(program.processId()), SIGTERM);
                    QThread::msleep(10);
                    ::kill(pid_t(program.processId()), SIGTERM);
                    break;
                default:
                    break;
                }
            });
        QVERIFY2(run.exitCode == status, qPrintable(run.out));
        const bool signalled = event == Event::Terminate || event == Event::TerminateTwice || event == Event::Interrupt;
        if (mode == Mode::Verify) {
            // A run that was not cut short says what its capture was at the end.
            const QStringList lines = sonarglow::test::linesOf(run.out);
            QVERIFY(!lines.isEmpty());
            QCOMPARE(lines.last().startsWith(QStringLiteral("capture: ")), !signalled);
            if (event == Event::ServerGone)
                QCOMPARE(lines.last(), kServerLostLine);
            if (event == Event::TappedSinkGone)
                QCOMPARE(lines.last(), kSinkLostLine);
        }
        if (mode != Mode::Verify && mode != Mode::Strip)
            QCOMPARE(QFile::exists(shot), status == 0);
    }
};

SONARGLOW_TEST_MAIN_ON_PRIVATE_TOP_BAR(TestOneShotStatus)
#include "tst_oneshotstatus.moc"
