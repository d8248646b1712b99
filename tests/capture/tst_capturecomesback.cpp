// The program in its window, over a PulseAudio server of the test's own that goes away and comes back,
// that starts only after the program, or that loses the chosen sink and loads it again: the picture
// comes back by itself, a tone played then lights its own band, the log says what happened in this
// system's words, and the program still ends cleanly on SIGTERM.
#include "support/CaptureWording.h"
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/PrivatePulseServer.h"
#include "support/ProgramRun.h"
#include "support/XdoTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>

using sonarglow::test::PrivatePulseServer;

namespace {

const QRgb kPreviewBackground = qRgb(0x10, 0x10, 0x14);
// 28 bands spaced evenly in log frequency from 40 Hz to 16 kHz; a 1 kHz tone lies in band 15.
constexpr int kToneHz = 1000;
const double kToneBand = std::floor(28.0 * std::log(1000.0 / 40.0) / std::log(16000.0 / 40.0));

// What the preview shows: how much of it is lit by rising bars, and where across it the light sits (0 left, 1 right).
struct Picture {
    int lit = 0;
    double centre = -1;
};

Picture pictureOf(WId window)
{
    const QImage grab =
        QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
    QRect area;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
            if ((grab.pixel(x, y) & 0xffffff) == (kPreviewBackground & 0xffffff))
                area |= QRect(x, y, 1, 1);
    Picture picture;
    if (area.width() < 100)
        return picture;
    double sum = 0;
    // Above the row of dim dots that the bars rest on: only bars that rise count.
    for (int y = area.top(); y <= area.top() + area.height() * 6 / 10; ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = grab.pixel(x, y);
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) > 80) {
                ++picture.lit;
                sum += x - area.left() + 0.5;
            }
        }
    if (picture.lit > 0)
        picture.centre = sum / picture.lit / area.width();
    return picture;
}

// The program in its window, its log gathered as it runs.
class Program {
public:
    Program(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += QString::fromUtf8(m_process.readAll()); });
        m_process.start(qEnvironmentVariable("SONARGLOW_BINARY"), QStringList{QStringLiteral("--windowed")} + arguments);
    }
    ~Program() { sonarglow::test::stopProcess(&m_process); }

    QProcess& process() { return m_process; }
    QStringList lines() const { return sonarglow::test::linesOf(m_log); }
    bool logged(const QString& line) const { return lines().contains(line); }

private:
    QProcess m_process;
    QString m_log;
};

} // namespace

class TestCaptureComesBack : public QObject {
    Q_OBJECT

    PrivatePulseServer m_server;
    QTemporaryDir m_config;
    QString m_tone;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_server.clientEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        return environment;
    }

    // The program's diagnostics window once its splash has gone, or 0.
    static WId debugWindow(Program& program)
    {
        if (!program.process().waitForStarted() || !sonarglow::test::splashPassed(program.process().processId(), 30000))
            return 0;
        WId window = 0;
        (void)QTest::qWaitFor(
            [&] {
                const QString ids = sonarglow::test::xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), QStringLiteral("^sonarglow — debug$")});
                window = ids.split(QLatin1Char('\n')).value(0).toULongLong();
                return window != 0;
            },
            30000);
        return window;
    }

    // Plays the tone on the sink until the picture lights its band; the picture's light then.
    Picture toneLightsItsBand(WId window, const QString& sink)
    {
        const std::unique_ptr<QProcess> player = m_server.play(m_tone, sink);
        if (!player)
            return {};
        Picture picture;
        const double expected = (kToneBand + 0.5) / 28.0;
        (void)QTest::qWaitFor(
            [&] {
                picture = pictureOf(window);
                return picture.lit > 50 && std::abs(picture.centre - expected) < 0.12;
            },
            30000);
        player->kill();
        player->waitForFinished(3000);
        return picture;
    }

    // Nothing plays: the picture comes to rest, dark.
    static bool goesDark(WId window)
    {
        Picture picture;
        const bool dark = QTest::qWaitFor([&] { return (picture = pictureOf(window)).lit < 20; }, 30000);
        if (!dark)
            qWarning("still %d lit pixels centred at %f", picture.lit, picture.centre);
        return dark;
    }

    static void verifyLit(const Picture& picture)
    {
        const double expected = (kToneBand + 0.5) / 28.0;
        QVERIFY2(picture.lit > 50 && std::abs(picture.centre - expected) < 0.12,
                 qPrintable(QStringLiteral("%1 lit pixels centred at %2 of the width, the tone's band at %3")
                                .arg(picture.lit)
                                .arg(picture.centre)
                                .arg(expected)));
    }

    static void verifyEndsCleanly(Program& program)
    {
        const QString log = program.lines().join(QLatin1Char('\n'));
        QVERIFY2(sonarglow::test::foreignCaptureWording(program.lines()).isEmpty(), qPrintable(log));
        QCOMPARE(program.process().state(), QProcess::Running);
        program.process().terminate();
        QVERIFY(program.process().waitForFinished(30000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.process().exitCode() == 0, qPrintable(log));
    }

    void outage(int awayMs)
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        Program program(environment(), {});
        const WId window = debugWindow(program);
        QVERIFY(window);
        verifyLit(toneLightsItsBand(window, m_server.sinkName()));

        m_server.kill(SIGKILL);
        QTest::qWait(awayMs);
        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        // Back by itself: the longest pause between two looks for the server is 5 s.
        QTRY_VERIFY2_WITH_TIMEOUT(program.logged(QStringLiteral("sonarglow: a sound server answers again; restarting the capture")),
                                  qPrintable(program.lines().join(QLatin1Char('\n'))), 20000);
        QVERIFY(program.logged(QStringLiteral("sonarglow: capture lost: no sound server is reachable; capturing again once one answers")));
        QVERIFY(goesDark(window));
        verifyLit(toneLightsItsBand(window, m_server.sinkName()));
        verifyEndsCleanly(program);
    }

private slots:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::PrivateDisplay::current()->problem());
        SONARGLOW_REQUIRE(sonarglow::test::privateAudioServerProblem());
        QVERIFY(m_config.isValid());
        // No welcome window over the diagnostics window.
        QVERIFY(QDir(m_config.path()).mkpath(QStringLiteral("Quarrytone")));
        QFile preferences(m_config.filePath(QStringLiteral("Quarrytone/sonarglow.conf")));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write("[app]\nwelcomeAtStartup=false\n");
        preferences.close();
        QVERIFY(!(m_tone = m_server.tone(kToneHz, 30)).isEmpty());
    }

    void cleanup() { m_server.kill(SIGTERM); }

    void aServerAwayForThreeSecondsComesBack() { outage(3000); }

    void aServerAwayForTwentySecondsComesBack() { outage(20000); }

    void aServerStartedAfterTheProgramIsCaptured()
    {
        QElapsedTimer sinceStart;
        sinceStart.start();
        Program program(environment(), {});
        const WId window = debugWindow(program);
        QVERIFY(window);
        QTest::qWait(int(std::max<qint64>(0, 5000 - sinceStart.elapsed())));
        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        QTRY_VERIFY2_WITH_TIMEOUT(program.logged(QStringLiteral("sonarglow: a sound server answers; starting the capture")),
                                  qPrintable(program.lines().join(QLatin1Char('\n'))), 20000);
        for (const QString& line : {QStringLiteral("sonarglow: could not start the capture: no sound server is reachable (1001)"),
                                    QStringLiteral("sonarglow: no sound server is reachable; the picture starts when one appears")})
            QVERIFY2(program.logged(line), qPrintable(program.lines().join(QLatin1Char('\n'))));
        verifyLit(toneLightsItsBand(window, m_server.sinkName()));
        verifyEndsCleanly(program);
    }

    void aChosenSinkUnloadedAndLoadedAgainIsCapturedAgain()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        const QString sink = QStringLiteral("dock_sink");
        const int module = m_server.addSink(sink, 48000);
        QVERIFY(module >= 0);
        Program program(environment(), {QStringLiteral("--source"), sink});
        const WId window = debugWindow(program);
        QVERIFY(window);
        verifyLit(toneLightsItsBand(window, sink));

        QVERIFY(m_server.pactl({QStringLiteral("unload-module"), QString::number(module)}));
        QTRY_VERIFY2_WITH_TIMEOUT(
            program.logged(QStringLiteral("sonarglow: capture lost: the output dock_sink went away; capturing it again when it is back")),
            qPrintable(program.lines().join(QLatin1Char('\n'))), 20000);
        QVERIFY(goesDark(window));
        QVERIFY(m_server.addSink(sink, 48000) >= 0);
        QTRY_VERIFY2_WITH_TIMEOUT(program.logged(QStringLiteral("sonarglow: output dock_sink is back; capturing it again")),
                                  qPrintable(program.lines().join(QLatin1Char('\n'))), 20000);
        verifyLit(toneLightsItsBand(window, sink));
        // The default sink plays nothing into it: the capture is of the chosen sink again.
        const std::unique_ptr<QProcess> elsewhere = m_server.play(m_tone, m_server.sinkName());
        QVERIFY(elsewhere);
        QVERIFY(goesDark(window));
        elsewhere->kill();
        elsewhere->waitForFinished(3000);
        verifyEndsCleanly(program);
    }
};

SONARGLOW_TEST_MAIN_ON_PRIVATE_DISPLAY(TestCaptureComesBack)
#include "tst_capturecomesback.moc"
