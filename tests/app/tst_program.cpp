// The sonarglow binary as a user starts it: exit statuses and what it prints on the way.
#include "support/HarnessCheck.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>


namespace {

QProcessEnvironment programEnvironment(const QStringList& assignments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // These runs never reach an audio server (tst_program_audio has the ones that do).
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent"));
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(eq), assignment.mid(eq + 1));
    }
    return environment;
}

void startProgram(QProcess& program, const QStringList& arguments, const QStringList& environment)
{
    program.setProcessEnvironment(programEnvironment(environment));
    program.start(qEnvironmentVariable("SONARGLOW_BINARY"), arguments);
}

QStringList linesStartingWith(const QString& text, const QString& prefix)
{
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startWithoutSurfaceExitsOne()
    {
        // The offscreen platform has no top bar, so no surface can be installed.
        QProcess program;
        startProgram(program, {}, {QStringLiteral("SONARGLOW_FAKE_AUDIO=1")});
        QVERIFY(program.waitForFinished(30000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // The review's line comes first, then the start's, and nothing of the windows follows.
        const qsizetype review = err.indexOf(QStringLiteral("sonarglow: no surface could be installed"));
        const qsizetype start = err.indexOf(QStringLiteral("sonarglow: could not create the status item: there is no desktop to show it on"));
        QVERIFY2(review >= 0 && start > review, qPrintable(err));
        // The four typeface files compiled into the program all registered.
        QVERIFY2(!err.contains(QStringLiteral("sonarglow: could not load font")), qPrintable(err));
    }

    void verifyWithoutCaptureExitsOne()
    {
        // The synthetic signal gives analysed frames, but no capture callback ever runs: a failed check.
        QProcess program;
        startProgram(program, {QStringLiteral("--verify-audio")},
                     {QStringLiteral("SONARGLOW_FAKE_AUDIO=1")});
        QVERIFY(program.waitForFinished(30000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);

        const QStringList levels = linesStartingWith(err, QStringLiteral("rms "));
        QCOMPARE(levels.size(), 20);
        static const QRegularExpression shape(
            QStringLiteral("^rms +-?\\d+\\.\\d dB   agc +-?\\d+\\.\\d dB   presence \\d\\.\\d\\d   loudest band +\\d+ "
                           "\\(\\d\\.\\d\\d\\)   callbacks 0   overruns \\d+   mic queue \\d+$"));
        for (const QString& line : levels)
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
        const QStringList capture = linesStartingWith(err, QStringLiteral("capture: "));
        QCOMPARE(capture.size(), 1);
        const QStringList lines = err.split(QLatin1Char('\n'));
        QVERIFY(lines.indexOf(capture.first()) > lines.indexOf(levels.last()));
    }

    void headlessHelpWithoutDisplay()
    {
        // Neither a display nor a platform given: the program falls back to offscreen by itself.
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        program.start(qEnvironmentVariable("SONARGLOW_BINARY"), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QString::fromUtf8(program.readAllStandardOutput()).contains(QStringLiteral("--verify-audio")));
        QVERIFY(QString::fromUtf8(program.readAllStandardError())
                    .contains(QStringLiteral("sonarglow: no display found; using the offscreen platform")));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
