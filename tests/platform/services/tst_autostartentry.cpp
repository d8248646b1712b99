// The autostart entry: the Exec line read back by a desktop-entry reader of the test's own, and which
// hand-edited entries still start the program.
#include "platform/services/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sonarglow;

namespace {

// The arguments of an entry's Exec key, read as the desktop-entry rules say, independently of the code
// under test: the string value's escapes first, then the quoting of arguments, then the field codes.
// Anything those rules do not allow makes the read fail with the reason in *why.
QStringList execArguments(const QString& path, QString* why)
{
    // Each failing path sets *why before it returns an empty list. Callers must look at *why,
    // since an empty list alone could also come from an Exec key with no arguments.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = "unreadable";
        return {};
    }
    QString raw;
    bool inMain = false;
    bool found = false;
    // Group headers switch inMain on and off, so an Exec key in an action group is passed over. A
    // second Exec in the main group replaces the first.
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('['))
            inMain = line == "[Desktop Entry]";
        else if (inMain && line.startsWith("Exec=")) {
            raw = line.mid(5);
            found = true;
        }
    }
    if (!found) {
        *why = "no Exec key";
        return {};
    }

    // This pass must come before the unquoting, because both use the backslash. One literal
    // backslash in an argument is four in the file: this pass leaves two, and the pass over quoted
    // text leaves one.
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            value += raw[i];
            continue;
        }
        // The index moves on to the escaped character here, so the loop's own step then goes past
        // the pair.
        if (++i == raw.size()) {
            *why = "a lone backslash at the end";
            return {};
        }
        const QChar escaped = raw[i];
        if (escaped == 's')
            value += ' ';
        else if (escaped == 'n')
            value += '\n';
        else if (escaped == 't')
            value += '\t';
        else if (escaped == 'r')
            value += '\r';
        else if (escaped == '\\')
            value += '\\';
        else {
            *why = QString("an unknown string escape \\%1").arg(escaped);
            return {};
        }
    }

    QStringList arguments;
    QString current;
    bool quoted = false;
    // Tells an empty quoted argument from no argument: "" sets started and gives an empty string,
    // while two spaces in a row give nothing.
    bool started = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                // The end is tested before value[i] is read. Inside quotes only the double quote,
                // backtick, dollar and backslash may follow a backslash, so a writer that escapes
                // too much fails as well.
                if (++i == value.size() || !QString("\"`$\\").contains(value[i])) {
                    *why = "a backslash before a character that needs none";
                    return {};
                }
                current += value[i];
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (started)
                arguments << current;
            current.clear();
            started = false;
        } else if (c == '"') {
            quoted = true;
            started = true;
        } else if (QString("\t\n\"'\\><~|&;$*?#()`").contains(c)) {
            *why = QString("a reserved character %1 outside quotes").arg(c);
            return {};
        } else {
            current += c;
            started = true;
        }
    }
    // A closing quote that was itself escaped ends up here, as would happen with a path ending in
    // a backslash that the writer had not doubled.
    if (quoted) {
        *why = "an open quote";
        return {};
    }
    if (started)
        arguments << current;

    // Field codes are resolved last, on whole arguments. A doubled percent becomes one, so
    // 100%%/sonarglow %%f reads as 100%/sonarglow %f, while a single percent is an error, since
    // the path must not be expanded by the launcher.
    for (QString& argument : arguments) {
        QString plain;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%') {
                plain += argument[i];
            } else if (i + 1 < argument.size() && argument[i + 1] == '%') {
                plain += '%';
                ++i;
            } else {
                *why = "a field code";
                return {};
            }
        }
        argument = plain;
    }
    return arguments;
}

} // namespace

// The slots share one temporary folder and, apart from the missing-entry and path checks, one
// entry path, so what a row leaves behind is there for the next. Slots run in the order they are
// declared.
class AutostartEntryTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString entryPath() const { return m_dir.filePath("autostart/sonarglow.desktop"); }

private slots:
    void execRoundTrip_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "/usr/bin/sonarglow";
        QTest::newRow("space") << "/opt/sonar glow/bin/sonarglow";
        QTest::newRow("dollar") << "/home/$USER/sonarglow";
        // Catches two mistakes at once: an undoubled percent reads as a field code, and a missing
        // quote splits the path at the space.
        QTest::newRow("percent") << "/srv/100%/sonarglow %f";
        QTest::newRow("double quote") << "/tmp/say \"hi\"/sonarglow";
        QTest::newRow("backtick") << "/tmp/`id`/sonarglow";
        // The C++ literal holds single backslashes: one in the middle and one at the very end,
        // right before the closing quote.
        QTest::newRow("backslash") << "/tmp/back\\slash/sonarglow\\";
        QTest::newRow("single quote") << "/tmp/it's/sonarglow";
        QTest::newRow("non-ASCII") << QString::fromUtf8("/home/zoë/ソナー/sonarglow");
        QTest::newRow("all at once") << "/a b/$x/%%/\"q\"/`c`/\\\\/'s'/sonarglow";
    }
    void execRoundTrip()
    {
        QFETCH(QString, program);
        QString error;
        // The temporary folder starts out empty, so the first row also needs write() to create the
        // autostart folder.
        QVERIFY2(AutostartEntry::write(entryPath(), "sonarglow", program, &error), qPrintable(error));
        QString why;
        const QStringList arguments = execArguments(entryPath(), &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Comparing with a list of one element checks the splitting too: a path with a space must
        // come back as one argument, not two.
        QCOMPARE(arguments, QStringList{program});
        QVERIFY(AutostartEntry::isActive(entryPath()));
    }

    void controlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("newline") << "/tmp/two\nlines/sonarglow";
        QTest::newRow("carriage return") << "/tmp/cr\r/sonarglow";
        QTest::newRow("tab") << "/tmp/tab\t/sonarglow";
    }
    void controlCharactersAreRefused()
    {
        QFETCH(QString, program);
        // Rows of execRoundTrip leave an entry at this path. Without the removal, the last check
        // would find that old file and fail though nothing was written.
        QFile::remove(entryPath());
        // An empty value is how execValue() refuses a path; write() must refuse the same path with
        // a message and leave no file.
        QVERIFY(AutostartEntry::execValue(program).isEmpty());
        QString error;
        QVERIFY(!AutostartEntry::write(entryPath(), "sonarglow", program, &error));
        QCOMPARE(error, QStringLiteral("the program's path holds a control character"));
        QVERIFY(!QFile::exists(entryPath()));
    }

    void isActive_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("active");
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=sonarglow\n";
        const QByteArray exec = "Exec=\"/usr/bin/sonarglow\"\n";
        QTest::newRow("as written") << head + exec << true;
        QTest::newRow("hidden") << head + exec + "Hidden=true\n" << false;
        // Spaces around the equals sign belong to neither key nor value, so a plain search for
        // "Hidden=true" would miss this row.
        QTest::newRow("hidden, spaced") << head + exec + "Hidden = true\n" << false;
        QTest::newRow("not hidden") << head + exec + "Hidden=false\n" << true;
        QTest::newRow("disabled for GNOME") << head + exec + "X-GNOME-Autostart-enabled=false\n" << false;
        QTest::newRow("enabled for GNOME") << head + exec + "X-GNOME-Autostart-enabled=true\n" << true;
        QTest::newRow("no Exec") << head << false;
        // Exec[de] is a key of its own and does not stand in for Exec.
        QTest::newRow("only a translated Exec") << head + "Exec[de]=\"/usr/bin/sonarglow\"\n" << false;
        QTest::newRow("Exec in another group") << head + "[Desktop Action x]\n" + exec << false;
        // The counterpart of the row above: keys outside the main group can neither supply an Exec
        // nor switch the entry off.
        QTest::newRow("hidden in another group") << head + exec + "[Desktop Action x]\nHidden=true\n" << true;
        QTest::newRow("no group") << exec << false;
        QTest::newRow("commented out") << head + "#" + exec << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void isActive()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, active);
        QDir().mkpath(m_dir.filePath("autostart"));
        QFile file(entryPath());
        // Truncating keeps the tail of a longer earlier row out of a shorter one; the empty-file
        // row depends on it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        // Closing flushes the buffered bytes, so isActive(), which opens the file by its path,
        // sees the whole contents.
        file.close();
        QCOMPARE(AutostartEntry::isActive(entryPath()), active);
    }

    void missingEntryIsInactive()
    {
        QVERIFY(!AutostartEntry::isActive(m_dir.filePath("nowhere/sonarglow.desktop")));
        QString error;
        // Removing an entry that does not exist counts as success, so switching autostart off
        // twice is no error.
        QVERIFY(AutostartEntry::remove(m_dir.filePath("nowhere/sonarglow.desktop"), &error));
    }

    void entryLivesInTheAutostartFolder()
    {
        // This changes the environment of the whole process and is not undone; as the last slot it
        // affects no other test.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        QCOMPARE(AutostartEntry::pathFor("sonarglow"), m_dir.path() + "/autostart/sonarglow.desktop");
    }
};

QTEST_GUILESS_MAIN(AutostartEntryTest)
#include "tst_autostartentry.moc"
