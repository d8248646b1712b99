// Outside text in log lines: control characters become \xNN escapes, everything else stays.
#include "capture/LogText.h"

#include <QTest>

using namespace sonarglow;

class TestLogText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a raw text with its expected log form: two lower-case hex digits for each
    // control character.
    void escapesControlCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << QStringLiteral("Built-in Audio Analog Stereo") << QStringLiteral("Built-in Audio Analog Stereo");
        QTest::newRow("terminal commands") << QStringLiteral("a\x01\x1b[2J") << QStringLiteral("a\\x01\\x1b[2J");
        QTest::newRow("line breaks and tabs") << QStringLiteral("one\ntwo\r\tthree") << QStringLiteral("one\\x0atwo\\x0d\\x09three");
        // The bytes c2 9b are UTF-8 for the single character U+009B, hence one escape. The literal
        // is split because "\x9b5" would be read as one longer hex number.
        QTest::newRow("delete and a C1 command") << QString::fromUtf8("x\x7f\xc2\x9b" "5m") << QStringLiteral("x\\x7f\\x9b5m");
        // Built from a QChar because a C string would end at the nul.
        QTest::newRow("nul") << QString(QChar(0)) << QStringLiteral("\\x00");
        QTest::newRow("other scripts and symbols") << QStringLiteral("Caf\u00e9 \u266a \u65e5\u672c") << QStringLiteral("Caf\u00e9 \u266a \u65e5\u672c");
    }
    void escapesControlCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(logText(text), logged);
    }
};

// Needs no application object, since only strings are compared.
QTEST_APPLESS_MAIN(TestLogText)
#include "tst_logtext.moc"
