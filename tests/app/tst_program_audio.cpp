// The sonarglow binary over the harness's PulseAudio server (null sink "ci_sink").
#include "support/HarnessCheck.h"
#include "support/ProgramRun.h"

#include <QtTest>

using sonarglow::test::linesOf;
using sonarglow::test::ProgramRun;
using sonarglow::test::runProgram;

namespace {

// Offscreen, and over the server rather than the synthetic signal.
QProcessEnvironment serverEnvironment()
{
    // A copy of the test's own environment, so whatever the harness sets to reach its server is
    // passed on to the child. The removal below matters because an inherited SONARGLOW_FAKE_AUDIO
    // would otherwise stay set in the child as well.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
    return environment;
}

} // namespace

class TestProgramAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init() before each test function, so the server is checked again for each of
    // them.
    void init() { SONARGLOW_REQUIRE(sonarglow::test::audioServerProblem()); }

    void sourceListShowsTheServersSinks()
    {
        const ProgramRun run =
            runProgram({QStringLiteral("--source"), QStringLiteral("list")}, serverEnvironment(), 20000);
        QCOMPARE(run.exitCode, 0);
        // The list is the command's result, on standard output: nothing else is printed there.
        const QStringList out = linesOf(run.out);
        // The harness's null sink is the default output, listed with its description and name.
        QVERIFY2(out.contains(QString::asprintf("%-8s %-34s %s", "OUTPUT", "Null Output", "ci_sink")),
                 qPrintable(out.join(QLatin1Char('\n'))));
        for (const QString& line : out)
            QVERIFY2(line.startsWith(QStringLiteral("OUTPUT   ")) || line.startsWith(QStringLiteral("-        ")),
                     qPrintable(line));
    }

    void verifyAudioPassesWithCapture()
    {
        const ProgramRun run = runProgram({QStringLiteral("--verify-audio")}, serverEnvironment(), 30000);
        QCOMPARE(run.exitCode, 0);
        const QStringList err = linesOf(run.err);
        QStringList levels;
        for (const QString& line : err) {
            if (line.startsWith(QStringLiteral("rms ")))
                levels.append(line);
        }
        QCOMPARE(levels.size(), 20);
        // Only the last level line has to show callbacks; earlier ones may still read 0 while the
        // capture starts.
        QVERIFY2(!levels.last().contains(QStringLiteral("callbacks 0 ")), qPrintable(levels.last()));
        QVERIFY(err.last().startsWith(QStringLiteral("capture: ")));
    }
};

QTEST_GUILESS_MAIN(TestProgramAudio)
#include "tst_program_audio.moc"
