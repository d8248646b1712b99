// The login item over the autostart folder of a private config home: on and off, and what a file or a
// folder in the way does (permissions cannot make it fail: the tests may run as root).
#include "services/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace sonarglow;

class LoginItemTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;

    QString autostartFolder() const { return m_config.filePath("autostart"); }
    QString entry() const { return m_config.filePath("autostart/sonarglow.desktop"); }

private slots:
    void init()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QDir(autostartFolder()).removeRecursively();
        QFile::remove(autostartFolder());
    }

    void switchesOnAndOff()
    {
        QVERIFY(launchAtLogin::supported());
        QVERIFY(!launchAtLogin::isEnabled());

        QVERIFY(launchAtLogin::setEnabled(true));
        QVERIFY(launchAtLogin::isEnabled());
        QFile file(entry());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n"), qPrintable(text));
        file.close();

        QVERIFY(launchAtLogin::setEnabled(true)); // again: the entry is written anew
        QVERIFY(!launchAtLogin::setEnabled(false));
        QVERIFY(!QFile::exists(entry()));
        QVERIFY(!launchAtLogin::setEnabled(false)); // nothing to remove is no failure
    }

    void entryHiddenBySessionManagerIsOff()
    {
        QVERIFY(launchAtLogin::setEnabled(true));
        QFile file(entry());
        QVERIFY(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
        file.close();
        QVERIFY(!launchAtLogin::isEnabled());
        QVERIFY(launchAtLogin::setEnabled(true)); // switching on writes an entry that starts again
    }

    // The folder's path comes from the environment: its control characters reach the log escaped.
    void fileInTheWayOfTheFolder_data()
    {
        QTest::addColumn<QString>("configName");
        QTest::addColumn<QString>("loggedName");
        QTest::newRow("plain") << "config" << "config";
        QTest::newRow("control characters") << "red\x1b[31m\abell" << "red\\x1b[31m\\x07bell";
    }

    void fileInTheWayOfTheFolder()
    {
        QFETCH(QString, configName);
        QFETCH(QString, loggedName);
        const QString config = m_config.filePath(configName);
        QVERIFY(QDir().mkpath(config));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        QFile blocker(config + "/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("sonarglow: could not register login item: could not make the folder "
                                        + m_config.filePath(loggedName) + "/autostart"));
        QVERIFY(!launchAtLogin::setEnabled(true));
        QVERIFY(!launchAtLogin::isEnabled());
    }

    void folderInTheWayOfTheEntry()
    {
        QVERIFY(QDir().mkpath(entry() + "/keep"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^sonarglow: could not register login item: .+"));
        QVERIFY(!launchAtLogin::setEnabled(true));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^sonarglow: could not unregister login item: .+"));
        QVERIFY(!launchAtLogin::setEnabled(false));
        QVERIFY(QFileInfo(entry() + "/keep").isDir());
    }
};

QTEST_GUILESS_MAIN(LoginItemTest)
#include "tst_loginitem.moc"
