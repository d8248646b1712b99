// Names of processes from desktop entries in a private data folder: the application key's entry first,
// then the entry named after the executable, else none.
#include "platform/audio/ApplicationNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace sonarglow;

class ApplicationNamesTest : public QObject {
    Q_OBJECT
private:
    // The folder is deleted together with the test object.
    QTemporaryDir m_data;

    void writeEntry(const QString& id, const QByteArray& body)
    {
        // A failed check here leaves this helper, not its caller; the test is marked as failed all
        // the same.
        QFile file(m_data.filePath("applications/" + id + ".desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\n" + body);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        QVERIFY(QDir(m_data.path()).mkpath("applications"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        // Points to a folder that does not exist, so entries installed on the machine cannot
        // answer. An unset variable would fall back to the system's folders.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_data.filePath("nothing-else")));
        writeEntry("org.example.Tone", "Name=Tone\n");
        writeEntry("org.example.Hidden", "Name=Hidden\nNoDisplay=true\n");
        // Named after this very binary, so that the test's own pid leads to an entry.
        writeEntry(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), "Name=Test Binary\n");
    }

    void forProcess_data()
    {
        QTest::addColumn<bool>("ownProcess");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("the key's entry") << true << "org.example.Tone" << "Tone";
        // Pid 0 offers no executable to fall back on, so the name can only come from the key.
        QTest::newRow("the key's entry, whatever the process") << false << "org.example.Tone" << "Tone";
        QTest::newRow("no entry for the key: the executable's") << true << "org.example.Unknown" << "Test Binary";
        QTest::newRow("a hidden entry counts as none") << true << "org.example.Hidden" << "Test Binary";
        // Simply joined to the folder, this key would reach the Tone entry. Getting the
        // executable's name instead shows that it was refused.
        QTest::newRow("a path is no key") << true << "../applications/org.example.Tone" << "Test Binary";
        QTest::newRow("no key: the executable's") << true << "" << "Test Binary";
        QTest::newRow("neither: unnamed") << false << "org.example.Unknown" << "";
    }
    void forProcess()
    {
        QFETCH(bool, ownProcess);
        QFETCH(QString, key);
        QFETCH(QString, name);
        // No process has pid 0 of its own.
        const qint64 pid = ownProcess ? QCoreApplication::applicationPid() : 0;
        QCOMPARE(ApplicationNames::forProcess(pid, key), name);
    }
};

QTEST_GUILESS_MAIN(ApplicationNamesTest)
#include "tst_applicationnames.moc"
