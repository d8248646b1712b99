// The program end to end against the harness's PulseAudio server and its null sink "ci_sink".
#include "support/CaptureWording.h"
#include "support/HarnessCheck.h"
#include "support/ProgramRun.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using sonarglow::test::linesOf;
using sonarglow::test::ProgramRun;

namespace {

// Everything the program printed, in order, as lines.
struct Run {
    int exitCode = -1;
    QStringList lines;
};

// Merges standard error into standard output, so the tests' checks of the last line see messages
// from either stream in the order they came.
Run runProgram(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs)
{
    const ProgramRun run = sonarglow::test::runProgram(arguments, environment, timeoutMs, QProcess::MergedChannels);
    return Run{run.exitCode, linesOf(run.out)};
}

} // namespace

class TestCaptureProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SONARGLOW_REQUIRE(sonarglow::test::audioServerProblem()); }

    void verifyAudioPrintsTheLevelOfAPlayingTone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tone = dir.filePath(QStringLiteral("tone.wav"));
        // A 1 kHz sine of amplitude 0.5 on both channels: mono RMS 0.5 / sqrt(2), about -9.03 dBFS.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                    QStringLiteral("16"), tone, QStringLiteral("synth"), QStringLiteral("10"),
                                    QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                    QStringLiteral("0.5")}),
                 0);
        // The monitor carries the sink's volume: keep it at 100 % so the level is the file's.
        QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"),
                                                             QStringLiteral("ci_sink"), QStringLiteral("100%")}),
                 0);
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("ci_sink"), tone});
        QVERIFY(player.waitForStarted(30000));

        const Run run = runProgram({QStringLiteral("--verify-audio")}, QProcessEnvironment::systemEnvironment(), 20000);
        player.kill();
        player.waitForFinished(3000);

        QCOMPARE(run.exitCode, 0);
        static const QRegularExpression rmsLine(QStringLiteral("^rms\\s+(-?[0-9.]+) dB.*loudest band\\s+([0-9]+)"));
        QList<double> levels;
        QList<int> bands;
        for (const QString& line : run.lines) {
            const QRegularExpressionMatch match = rmsLine.match(line);
            if (match.hasMatch()) {
                levels.append(match.captured(1).toDouble());
                bands.append(match.captured(2).toInt());
            }
        }
        QVERIFY2(levels.size() >= 20, qPrintable(run.lines.join(QLatin1Char('\n'))));
        // The later lines, once the analysis window holds only the tone.
        QList<double> late = levels.mid(levels.size() - 10);
        std::sort(late.begin(), late.end());
        const double expected = 20.0 * std::log10(0.5 / std::sqrt(2.0));
        QVERIFY2(std::abs(late[5] - expected) < 2.0, qPrintable(run.lines.join(QLatin1Char('\n'))));
        // 28 bands spaced evenly in log frequency from 40 Hz to 16 kHz: 1 kHz lies in band
        // floor(28 * ln(1000 / 40) / ln(16000 / 40)) = 15.
        const int toneBand = int(std::floor(28.0 * std::log(1000.0 / 40.0) / std::log(16000.0 / 40.0)));
        QCOMPARE(bands.last(), toneBand);
        // The summary closes the mode's own report. Log lines ("sonarglow: ...") of the capture's and the
        // meter's threads may still come while the program stops, after it.
        QStringList report = run.lines;
        report.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("sonarglow: ")); });
        QVERIFY2(!report.isEmpty() && report.last().startsWith(QStringLiteral("capture: ")),
                 qPrintable(run.lines.join(QLatin1Char('\n'))));
        QVERIFY2(!report.last().contains(QStringLiteral("failed")), qPrintable(report.last()));
    }

    // Without a sound server the capture says so, in the words of this system, with or without the
    // synthetic signal, and the check fails.
    void messagesWithoutASoundServer_data()
    {
        QTest::addColumn<bool>("fakeAudio");
        QTest::newRow("no server") << false;
        QTest::newRow("fake audio without a server") << true;
    }

    void messagesWithoutASoundServer()
    {
        QFETCH(bool, fakeAudio);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QTemporaryDir dir;
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("none")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        if (fakeAudio)
            environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        else
            environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
        const Run run = runProgram({QStringLiteral("--verify-audio")}, environment, 20000);
        const QString log = run.lines.join(QLatin1Char('\n'));
        QCOMPARE(run.exitCode, 1);
        for (const QString& line : {QStringLiteral("sonarglow: could not start the capture: no sound server is reachable (1001)"),
                                    QStringLiteral("sonarglow: no sound server is reachable; the picture starts when one appears")})
            QVERIFY2(run.lines.contains(line), qPrintable(log));
        QCOMPARE(run.lines.last(), QStringLiteral("capture: no sound server is reachable"));
        QVERIFY2(sonarglow::test::foreignCaptureWording(run.lines).isEmpty(), qPrintable(log));
    }

    // The list is the command's result: on standard output, so a pipe reads it.
    void sourceListPrintsTheSinks()
    {
        const ProgramRun run = sonarglow::test::runProgram({QStringLiteral("--source"), QStringLiteral("list")},
                                                           QProcessEnvironment::systemEnvironment(), 20000);
        QCOMPARE(run.exitCode, 0);
        static const QRegularExpression deviceLine(QStringLiteral("^(OUTPUT|-)\\s+.*\\s(\\S+)$"));
        QStringList defaults;
        for (const QString& line : linesOf(run.out)) {
            const QRegularExpressionMatch match = deviceLine.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(run.out));
            if (match.captured(1) == QLatin1String("OUTPUT"))
                defaults.append(match.captured(2));
        }
        QCOMPARE(defaults, QStringList{QStringLiteral("ci_sink")});
        QVERIFY2(!run.err.contains(QStringLiteral("ci_sink")), qPrintable(run.err));

        QProcess pipe;
        pipe.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("\"$SONARGLOW_BINARY\" --source list | grep -c '^OUTPUT .* ci_sink$'")});
        QVERIFY(pipe.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(pipe.readAllStandardOutput()).trimmed(), QStringLiteral("1"));
    }

    // No server: no list that would read as "no devices", but a message and a failure.
    void sourceListWithoutASoundServerFails()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QTemporaryDir dir;
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("none")));
        const ProgramRun run = sonarglow::test::runProgram({QStringLiteral("--source"), QStringLiteral("list")},
                                                           environment, 20000);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(linesOf(run.err).contains(
                     QStringLiteral("sonarglow: no sound server is reachable, so there are no output devices to list")),
                 qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCaptureProgram)
#include "tst_captureprogram.moc"
