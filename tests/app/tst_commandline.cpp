#include "app/CommandLine.h"

#include <QProcess>
#include <QtTest>

using namespace sonarglow;

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewScale_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << "2.5" << 2.5;
        QTest::newRow("zero") << "0" << 1.0;
        QTest::newRow("negative") << "-2" << 1.0;
        QTest::newRow("text") << "abc" << 1.0;
        QTest::newRow("infinite") << "inf" << 1.0;
        QTest::newRow("huge") << "1e300" << 1.0;
        QTest::newRow("nan") << "nan" << 1.0;
        QTest::newRow("upper bound") << "16" << 16.0;
        QTest::newRow("above bound") << "16.01" << 1.0;
    }
    void previewScale()
    {
        QFETCH(QString, value);
        QFETCH(double, expected);
        QCOMPARE(CommandLine::previewScaleFrom(value), expected);
    }

    void versionOfTheBinary()
    {
        QProcess program;
        program.start(qEnvironmentVariable("SONARGLOW_BINARY"), {QStringLiteral("--version")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()).trimmed(), QStringLiteral("sonarglow 0.3.0"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
