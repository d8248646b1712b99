// The program over a preferences store it may not write, or one whose file is damaged: the run goes on
// as usual. A store that cannot be written (a regular file stands where its folder should be; the harness
// runs as root, which no permission would stop) is warned about once, at the end; a damaged file is said
// at the start and written anew, and its save is no failure.
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace sonarglow;

namespace {

enum class Store { FolderInTheWay, UnclosedSection, NulBytes };

} // namespace

Q_DECLARE_METATYPE(Store)

class TestProgramPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveIsWarnedAboutOnlyWhenItFailed_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("saveWarning");
        QTest::newRow("a file in the way of the folder") << Store::FolderInTheWay << false << "access error";
        QTest::newRow("an unclosed section, repaired") << Store::UnclosedSection << true << "";
        QTest::newRow("NUL bytes") << Store::NulBytes << true << "";
    }

    void saveIsWarnedAboutOnlyWhenItFailed()
    {
        QFETCH(Store, store);
        QFETCH(bool, damaged);
        QFETCH(QString, saveWarning);
        QTemporaryDir configHome;
        QVERIFY(configHome.isValid());
        const QString file = configHome.filePath(QStringLiteral("Quarrytone/sonarglow.conf"));
        if (store == Store::FolderInTheWay) {
            QFile blocker(configHome.filePath(QStringLiteral("Quarrytone")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(configHome.filePath(QStringLiteral("Quarrytone"))));
            QFile damagedFile(file);
            QVERIFY(damagedFile.open(QIODevice::WriteOnly));
            damagedFile.write(store == Store::NulBytes ? QByteArray(512, '\0')
                                                       : QByteArray("[appearance]\ngradient=ember\n[notch\nautoHide=false\n"));
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        // No server: the microphone cannot open, and the run stores its switch turned off.
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent"));
        const test::ProgramRun run = test::runProgram({QStringLiteral("--verify-audio")}, environment, 30000);

        // The verify mode keeps its own status: nothing was captured.
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = test::linesOf(run.err);
        const QStringList saveWarnings =
            lines.filter(QRegularExpression(QStringLiteral("^sonarglow: could not save the preferences")));
        const QStringList damageLines = lines.filter(QRegularExpression(QStringLiteral("^sonarglow: the preferences file")));
        if (saveWarning.isEmpty()) {
            QVERIFY2(saveWarnings.isEmpty(), qPrintable(run.err));
        } else {
            QCOMPARE(saveWarnings, QStringList{QStringLiteral("sonarglow: could not save the preferences to %1 (%2)")
                                                   .arg(file, saveWarning)});
        }
        if (!damaged) {
            QVERIFY2(damageLines.isEmpty(), qPrintable(run.err));
            return;
        }
        QCOMPARE(damageLines, QStringList{QStringLiteral("sonarglow: the preferences file %1 is damaged; it will be "
                                                         "rewritten with what could be read").arg(file)});
        // The file now reads whole: what could be read of the old one and what the run stored.
        QSettings written(file, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("audio/inputEnabled")).toBool(), false);
        QCOMPARE(written.status(), QSettings::NoError);
        if (store == Store::UnclosedSection) {
            QCOMPARE(written.value(QStringLiteral("appearance/gradient")).toString(), QStringLiteral("ember"));
            QCOMPARE(written.value(QStringLiteral("notch/autoHide")).toString(), QStringLiteral("false"));
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramPreferences)
#include "tst_program_preferences.moc"
