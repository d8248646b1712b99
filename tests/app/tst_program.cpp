// The sonarglow binary as a user starts it: exit statuses and what it prints on the way.
#include "support/HarnessCheck.h"

#include <QProcess>
#include <QtTest>

namespace {

QProcessEnvironment programEnvironment(const QStringList& assignments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startWithoutSurfaceExitsOne()
    {
        // The offscreen platform has no top bar, so no surface can be installed.
        QProcess program;
        startProgram(program, {}, {QStringLiteral("SONARGLOW_FAKE_AUDIO=1")});
        QVERIFY(program.waitForFinished(20000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("sonarglow: could not create a menu bar item")), qPrintable(err));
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
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QString::fromUtf8(program.readAllStandardOutput()).contains(QStringLiteral("--verify-audio")));
        QVERIFY(QString::fromUtf8(program.readAllStandardError())
                    .contains(QStringLiteral("sonarglow: no display found; using the offscreen platform")));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
