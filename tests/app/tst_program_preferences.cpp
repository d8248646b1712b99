// The program over a preferences store it may not write: the run goes on as usual and, at its end, one
// warning names the file. A regular file stands where the preferences folder should be; the harness
// runs as root, which no permission would stop.
#include "support/ProgramRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace sonarglow;

class TestProgramPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unwritableStoreWarnsOnceAtStop()
    {
        QTemporaryDir configHome;
        QVERIFY(configHome.isValid());
        QFile blocker(configHome.filePath(QStringLiteral("Quarrytone")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        // No server: the microphone cannot open, and the run stores its switch turned off.
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent"));
        const test::ProgramRun run = test::runProgram({QStringLiteral("--verify-audio")}, environment, 30000);

        // The verify mode keeps its own status: nothing was captured.
        QCOMPARE(run.exitCode, 1);
        const QStringList warnings =
            test::linesOf(run.err).filter(QRegularExpression(QStringLiteral("^sonarglow: could not save the preferences")));
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first(), QStringLiteral("sonarglow: could not save the preferences to %1 (access error)")
                                       .arg(configHome.filePath(QStringLiteral("Quarrytone/sonarglow.conf"))));
    }
};

QTEST_GUILESS_MAIN(TestProgramPreferences)
#include "tst_program_preferences.moc"
