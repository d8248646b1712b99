// The relaunch, through a helper program that records each of its instances: the new instance gets the
// same arguments, and the old one quits through its event loop, also when the new one cannot start.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList recordedLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    lines.removeAll(QString());
    return lines;
}

} // namespace

class RelaunchTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // Copies the helper into the test folder (it may delete itself) and runs it to its end.
    QProcess* runHelper(const QString& name, const QStringList& arguments, bool deleteSelf, QObject* owner)
    {
        const QString helper = m_dir.filePath(name);
        if (!QFile::copy(qEnvironmentVariable("SONARGLOW_RELAUNCH_HELPER"), helper))
            return nullptr;
        auto* process = new QProcess(owner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SONARGLOW_RELAUNCH_RECORD", m_dir.filePath(name + ".record"));
        if (deleteSelf)
            environment.insert("SONARGLOW_RELAUNCH_DELETE_SELF", "1");
        process->setProcessEnvironment(environment);
        process->start(helper, arguments);
        process->waitForFinished(30000);
        return process;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void newInstanceGetsTheSameArguments()
    {
        const QStringList arguments{"--viz", "ring", "two words", "--source", "ci_sink"};
        QObject owner;
        QProcess* first = runHelper("relaunched", arguments, false, &owner);
        QVERIFY(first);
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        const QString record = m_dir.filePath("relaunched.record");
        const QString start = "start " + arguments.join(QChar(0x1f));
        // The new instance runs detached; it has recorded itself once it shows twice.
        QTRY_COMPARE_WITH_TIMEOUT(recordedLines(record).count(start), 2, 30000);
        QVERIFY(recordedLines(record).contains("quit"));
        QCOMPARE(recordedLines(record).size(), 3);
    }

    void quitsWhenTheNewInstanceFails()
    {
        QObject owner;
        QProcess* first = runHelper("vanishing", {"--hud"}, true, &owner);
        QVERIFY(first);
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        QVERIFY2(QString::fromUtf8(first->readAllStandardError()).contains("sonarglow: relaunch failed: could not start"),
                 "the failed start is logged");
        QTest::qWait(200);
        QCOMPARE(recordedLines(m_dir.filePath("vanishing.record")), (QStringList{"start --hud", "quit"}));
    }
};

QTEST_GUILESS_MAIN(RelaunchTest)
#include "tst_relaunch.moc"
