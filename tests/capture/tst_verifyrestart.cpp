// The verify mode over an audio server of the test's own that goes away while it runs and is back
// 400 ms later, as a desktop's server restarts: the capture is rebuilt by itself and what is played
// after the restart reaches the level lines. A proxy in front of the server plays the server that goes
// away, so the outage lasts 400 ms however slowly the machine runs.
#include "support/HarnessCheck.h"
#include "support/PrivatePulseServer.h"
#include "support/ProgramRun.h"
#include "support/PulseSocketProxy.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

using sonarglow::test::PrivatePulseServer;
using sonarglow::test::PulseSocketProxy;

class TestVerifyRestart : public QObject {
    Q_OBJECT

private slots:
    void aServerThatComesBackIsRiddenOut()
    {
        SONARGLOW_REQUIRE(sonarglow::test::privateAudioServerProblem());
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.problem()));
        const QString tone = server.tone(1000, 10);
        QVERIFY(!tone.isEmpty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A socket without the shared ring channel, whose set-up passes descriptors that the proxy would
        // have to forward in step with the packets they belong to.
        const QString socket = dir.filePath(QStringLiteral("direct"));
        QVERIFY(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                              QStringLiteral("auth-anonymous=1"), QStringLiteral("srbchannel=no"),
                              QStringLiteral("socket=") + socket}));
        PulseSocketProxy proxy(dir.filePath(QStringLiteral("proxy")), socket);
        QVERIFY(proxy.start());

        QProcessEnvironment environment = server.clientEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), proxy.address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        std::unique_ptr<QProcess> player;
        const sonarglow::test::ProgramRun run = sonarglow::test::runProgramWithCue(
            {QStringLiteral("--verify-audio")}, environment, 30000, QStringLiteral("rms "), [&](QProcess&) {
                proxy.stopServing();
                proxy.serveAgainAfter(400);
                player = server.play(tone, server.sinkName());
            });
        QVERIFY(player);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        // The rebuild ran, and with it a new aggregate and a new format epoch.
        QVERIFY2(run.out.contains(QStringLiteral("sonarglow: the output device changed; restarting the capture")),
                 qPrintable(run.out));

        static const QRegularExpression rmsLine(QStringLiteral("^rms\\s+(-?[0-9.]+) dB.*loudest band\\s+([0-9]+)"));
        QList<double> levels;
        QList<int> bands;
        for (const QString& line : sonarglow::test::linesOf(run.out)) {
            const QRegularExpressionMatch match = rmsLine.match(line);
            if (match.hasMatch()) {
                levels.append(match.captured(1).toDouble());
                bands.append(match.captured(2).toInt());
            }
        }
        QVERIFY2(levels.size() >= 20, qPrintable(run.out));
        // The last lines, well after the restart, hold the tone: a 1 kHz sine of amplitude 0.5 reads
        // about -9.03 dBFS and lies in band 15.
        QList<double> late = levels.mid(levels.size() - 6);
        std::sort(late.begin(), late.end());
        const double expected = 20.0 * std::log10(0.5 / std::sqrt(2.0));
        QVERIFY2(std::abs(late[3] - expected) < 2.0, qPrintable(run.out));
        QCOMPARE(bands.last(), 15);
        QVERIFY2(run.out.contains(QStringLiteral("\ncapture: the whole mix of Null Output")), qPrintable(run.out));
        player->kill();
        player->waitForFinished(3000);
    }
};

QTEST_GUILESS_MAIN(TestVerifyRestart)
#include "tst_verifyrestart.moc"
