// The tuning in force: loading the blocks and every look's glow, the environment's strand count, the
// active look, and storing and forgetting tuning.
#include "app/LookTuning.h"

#include "app/Settings.h"

#include <QTemporaryDir>
#include <QtTest>

namespace sonarglow {

namespace {

// The tuning as the controller makes it at construction, over the test's own store.
struct Tuning {
    // The load happens here, after the members below are built, so whatever it should pick up,
    // such as an environment variable, has to be set before a Tuning is declared.
    Tuning() { tuning.load(); }

    AppOptions options;
    Settings settings{nullptr, QStringLiteral("sonarglow")};
    // Declared last because it is built from the two members above and goes on using them:
    // activeLookAndGlow changes both afterwards and expects the answers to follow.
    LookTuning tuning{options, settings};
};

} // namespace

class TestLookTuning : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set before the first settings object is made, so that stores open under the temporary
        // directory and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qunsetenv("SONARGLOW_STRANDS");
    }
    // Runs before each test function and each data row, so nothing stored by one reaches the next.
    void init() { QSettings(QStringLiteral("Quarrytone"), QStringLiteral("sonarglow")).clear(); }

    void strandsSwitch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        const int unchanged = RenderStyle::Strands{}.count;
        QTest::newRow("12") << QByteArray("12") << 12;
        QTest::newRow("1") << QByteArray("1") << 1;
        QTest::newRow("0") << QByteArray("0") << unchanged;
        QTest::newRow("-3") << QByteArray("-3") << unchanged;
        QTest::newRow("x") << QByteArray("x") << unchanged;
        QTest::newRow("empty") << QByteArray("") << unchanged;
        // Parsing that guessed the base from the prefix would give 8 here and 16 for the next row.
        QTest::newRow("leading zero is decimal") << QByteArray("010") << 10;
        QTest::newRow("hexadecimal is not a number") << QByteArray("0x10") << unchanged;
        QTest::newRow("trailing text") << QByteArray("12abc") << unchanged;
        QTest::newRow("fraction") << QByteArray("2.5") << unchanged;
        QTest::newRow("too large") << QByteArray("99999999999") << unchanged;
    }
    void strandsSwitch()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // The variable is needed only while the constructor loads. It is removed before the checks
        // because a failing QCOMPARE leaves the function at once and would pass the value on to
        // later tests.
        qputenv("SONARGLOW_STRANDS", value);
        Tuning made;
        qunsetenv("SONARGLOW_STRANDS");
        QCOMPARE(made.tuning.strands().count, expected);
        // The override lives in memory only.
        QCOMPARE(made.settings.strands().count, RenderStyle::Strands{}.count);
    }

    void defaultGlow_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("bars") << "bars" << false;
        QTest::newRow("mirror") << "mirror" << false;
        QTest::newRow("lines") << "lines" << true;
        QTest::newRow("ring") << "ring" << true;
        QTest::newRow("strands") << "strands" << false;
        QTest::newRow("ridge") << "ridge" << false;
    }
    void defaultGlow()
    {
        QFETCH(QString, id);
        QFETCH(bool, enabled);
        Tuning made;
        // Checked first because value() gives a default Bloom for a missing id, and that is
        // switched off with the default intensity: a missing "bars" would pass both lines below.
        QVERIFY(made.tuning.blooms().contains(id));
        QCOMPARE(made.tuning.blooms().value(id).enabled, enabled);
        QCOMPARE(made.tuning.blooms().value(id).intensity, RenderStyle::Bloom{}.intensity);
    }

    void activeLookAndGlow()
    {
        Tuning made;
        made.settings.setVizStyle(QStringLiteral("ring"));
        QCOMPARE(made.tuning.activeVizId(), QStringLiteral("ring"));
        // A look given in the options wins over the stored one, which is still "ring".
        made.options.viz = QStringLiteral("lines");
        QCOMPARE(made.tuning.activeVizId(), QStringLiteral("lines"));
        RenderStyle::Bloom own;
        own.intensity = 1.25;
        made.tuning.setBloom(QStringLiteral("lines"), own);
        QCOMPARE(made.tuning.bloomFor(QStringLiteral("lines")).intensity, 1.25);
        made.tuning.reset();
        // The reset has emptied the stored glows, so this answer comes from the look's own
        // default; an unknown look gets no glow.
        QVERIFY(made.tuning.bloomFor(QStringLiteral("ring")).enabled);
        QVERIFY(!made.tuning.bloomFor(QStringLiteral("nothing")).enabled);
    }

    // A block is put in force and stored at once; a reset forgets both, the environment's strand count
    // included.
    void storeAndReset()
    {
        qputenv("SONARGLOW_STRANDS", "12");
        Tuning made;
        qunsetenv("SONARGLOW_STRANDS");
        RenderStyle::Lines lines;
        lines.gamma = 2.25;
        made.tuning.setLines(lines);
        QCOMPARE(made.tuning.lines().gamma, 2.25);
        QCOMPARE(made.settings.lines().gamma, 2.25);
        RenderStyle style;
        made.tuning.applyTo(style);
        QCOMPARE(style.lines.gamma, 2.25);
        QCOMPARE(style.strands.count, 12);

        // The variable is already gone from the environment, so the count of 12 lives on only in
        // the tuning and has to be dropped there.
        made.tuning.reset();
        QCOMPARE(made.tuning.lines(), RenderStyle::Lines());
        QCOMPARE(made.settings.lines(), RenderStyle::Lines());
        QCOMPARE(made.tuning.strands().count, RenderStyle::Strands().count);
        QVERIFY(made.tuning.blooms().isEmpty());
    }
};

} // namespace sonarglow

QTEST_MAIN(sonarglow::TestLookTuning)
#include "tst_looktuning.moc"
