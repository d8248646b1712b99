// The verify mode over an audio server of the test's own that is killed while it runs and is back
// 400 ms later, as a desktop's server restarts: the capture is rebuilt by itself and what is played
// after the restart reaches the level lines.
#include "support/HarnessCheck.h"
#include "support/PrivatePulseServer.h"
#include "support/ProgramRun.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>

using sonarglow::test::PrivatePulseServer;

class TestVerifyRestart : public QObject {
    Q_OBJECT

private slots:
    void aKilledServerThatComesBackIsRiddenOut()
    {
        SONARGLOW_REQUIRE(sonarglow::test::privateAudioServerProblem());
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.problem()));
        const QString tone = server.tone(1000, 10);
        QVERIFY(!tone.isEmpty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        QProcessEnvironment environment = server.clientEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        std::unique_ptr<QProcess> player;
        bool restarted = false;
        const sonarglow::test::ProgramRun run = sonarglow::test::runProgramWithCue(
            {QStringLiteral("--verify-audio")}, environment, 30000, QStringLiteral("rms "), [&](QProcess&) {
                server.kill(SIGKILL);
                restarted = server.launchAfter(400) && server.ready();
                if (restarted)
                    player = server.play(tone, server.sinkName());
            });
        QVERIFY2(restarted, qPrintable(server.problem()));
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
