// The one-frame capture from the strip in the top bar, on a real display, while the audio server plays
// nothing: the silence must not stop the clock before the frame to capture arrives.
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Runs the program once on the private display against the real audio server, waits for it to end,
// then checks the size it reports against the image it wrote.
class TestShotStrip : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void silenceStillWritesTheFrame()
    {
        // current() may be null, so that case is turned into a problem text of its own before
        // problem() is called on it.
        SONARGLOW_REQUIRE(sonarglow::test::PrivateDisplay::current()
                          ? sonarglow::test::PrivateDisplay::current()->problem()
                          : QStringLiteral("no display of the test's own"));
        SONARGLOW_REQUIRE(sonarglow::test::audioServerProblem());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("strip.png"));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The inherited environment may carry this variable, and the test is about a real server
        // that is silent, not the synthetic signal.
        environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(qEnvironmentVariable("SONARGLOW_BINARY"), {QStringLiteral("--shot"), path});
        // If this fails the test returns at once, and the QProcess destructor kills a program that
        // is still running.
        QVERIFY(program.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(program.readAll());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, qPrintable(output));
        // Height and scale are left open as plain digits, unlike in the windowed capture; the two
        // pixel sizes are captured for the comparison below.
        const QRegularExpression wrote(
            QStringLiteral("^sonarglow: wrote %1 \\((\\d+)x(\\d+) px, \\d+\\.\\d x \\d+\\.\\d pt @ \\d+x\\)$")
                .arg(QRegularExpression::escape(path)),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = wrote.match(output);
        QVERIFY2(match.hasMatch(), qPrintable(output));
        const QImage image(path);
        // An image that is missing or cannot be read loads as null with width 0, so it fails
        // against any real reported width.
        QCOMPARE(image.width(), match.captured(1).toInt());
        QCOMPARE(image.height(), match.captured(2).toInt());
    }
};

SONARGLOW_TEST_MAIN_ON_PRIVATE_TOP_BAR(TestShotStrip)
#include "tst_shot_strip.moc"
