// The sonarglow binary over the harness's PulseAudio server (null sink "ci_sink").
#include "support/HarnessCheck.h"

#include <QProcess>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QStringList out;
    QStringList err;
};

Run runProgram(const QStringList& arguments, int timeoutMs)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
    program.setProcessEnvironment(environment);
    program.start(qEnvironmentVariable("SONARGLOW_BINARY"), arguments);
    Run run;
    if (!program.waitForFinished(timeoutMs)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    if (program.exitStatus() == QProcess::NormalExit)
        run.exitCode = program.exitCode();
    run.out = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(program.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

} // namespace

class TestProgramAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { SONARGLOW_REQUIRE(sonarglow::test::audioServerProblem()); }

    void sourceListShowsTheServersSinks()
    {
        const Run run = runProgram({QStringLiteral("--source"), QStringLiteral("list")}, 20000);
        QCOMPARE(run.exitCode, 0);
        // The harness's null sink is the default output, listed with its description and name.
        QVERIFY2(run.err.contains(QString::asprintf("%-8s %-34s %s", "OUTPUT", "Null Output", "ci_sink")),
                 qPrintable(run.err.join(QLatin1Char('\n'))));
        for (const QString& line : run.err) {
            if (!line.startsWith(QStringLiteral("sonarglow: ")))
                QVERIFY2(line.startsWith(QStringLiteral("OUTPUT   ")) || line.startsWith(QStringLiteral("-        ")),
                         qPrintable(line));
        }
    }

    void verifyAudioPassesWithCapture()
    {
        const Run run = runProgram({QStringLiteral("--verify-audio")}, 30000);
        QCOMPARE(run.exitCode, 0);
        QStringList levels;
        for (const QString& line : run.err) {
            if (line.startsWith(QStringLiteral("rms ")))
                levels.append(line);
        }
        QCOMPARE(levels.size(), 20);
        QVERIFY2(!levels.last().contains(QStringLiteral("callbacks 0 ")), qPrintable(levels.last()));
        QVERIFY(run.err.last().startsWith(QStringLiteral("capture: ")));
    }
};

QTEST_GUILESS_MAIN(TestProgramAudio)
#include "tst_program_audio.moc"
