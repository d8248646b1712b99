// The program's two window captures as a user runs them on the X display: each writes its window at the
// window's size with the "wrote" line and exits 0, an unwritable path exits 1, so does a splash capture
// with no screen to show it on, and a delay of 0 waits the default four seconds.
#include "support/HarnessCheck.h"
#include "support/ProgramRun.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using sonarglow::test::ProgramRun;

// Every test starts the program as a child through run() and judges it by exit code, standard
// error and the image file.
class ProgramWindowsTest : public QObject {
    Q_OBJECT
private:
    // Holds the images and the config and cache folders. The runs of all tests share those
    // folders, so what one run stores there is present for the next.
    QTemporaryDir m_dir;

    // Each switch is a NAME=value pair for the child's environment; elapsedMs, when given,
    // receives the duration of the whole run.
    ProgramRun run(const QStringList& switches, qint64* elapsedMs = nullptr, const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        // Inserted last, so a switch can replace a default above: the headless test turns xcb into
        // offscreen this way. Only the first '=' separates, so "A=b=c" sets A to "b=c" and a path
        // may contain the sign.
        for (const QString& assignment : switches)
            environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        // The time includes the program's start and exit, so it can only exceed the capture delay.
        QElapsedTimer clock;
        clock.start();
        ProgramRun result = sonarglow::test::runProgram(arguments, environment, 60000);
        if (elapsedMs)
            *elapsedMs = clock.elapsed();
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::displayProblem());
        QVERIFY(m_dir.isValid());
    }

    void writesTheWindow_data()
    {
        QTest::addColumn<QString>("shotSwitch");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QSize>("size"); // a width of 0: whatever height the window has
        // The width is compared in every row, the height only when it is above 0: QSize(560, 0)
        // accepts a window 560 wide of any height.
        QTest::newRow("welcome") << "SONARGLOW_WELCOME_SHOT" << QStringList{"SONARGLOW_WELCOME_SHOT_MS=1500"}
                                 << QSize(560, 0);
        QTest::newRow("splash") << "SONARGLOW_SPLASH_SHOT" << QStringList() << QSize(640, 480);
    }

    void writesTheWindow()
    {
        QFETCH(QString, shotSwitch);
        QFETCH(QStringList, extra);
        QFETCH(QSize, size);
        // Named after the data row, "welcome.png" or "splash.png", so no row can pass on the image
        // of another.
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".png");
        const ProgramRun result = run(QStringList{shotSwitch + '=' + path} + extra);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // A missing or unreadable file gives a null image, so the exit code alone is not trusted.
        const QImage image(path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), size.width());
        if (size.height() > 0)
            QCOMPARE(image.height(), size.height());
        // Built from the image's own size, because the row may leave the height open. The splash
        // row expects "(640x480 px)".
        const QString line = QStringLiteral("sonarglow: wrote %1 (%2x%3 px)").arg(path).arg(image.width()).arg(image.height());
        QVERIFY2(sonarglow::test::linesOf(result.err).contains(line), qPrintable(result.err));
    }

    // The path comes from the environment: its control characters reach the terminal escaped.
    void unwritablePathExitsOne_data()
    {
        QTest::addColumn<QString>("shotSwitch");
        // folder is the real name with its raw bytes, loggedFolder the same name as the message
        // has to print it.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("loggedFolder");
        QTest::newRow("welcome") << "SONARGLOW_WELCOME_SHOT" << "no such folder" << "no such folder";
        QTest::newRow("splash") << "SONARGLOW_SPLASH_SHOT" << "no such folder" << "no such folder";
        // The bell is written \a because "\x07bell" would take the b and e as further hex digits.
        // The doubled backslashes on the right expect the escape as visible text: byte 0x1b is
        // printed as the four characters \x1b.
        QTest::newRow("welcome, control characters")
            << "SONARGLOW_WELCOME_SHOT" << "red\x1b[31m\abell" << "red\\x1b[31m\\x07bell";
        QTest::newRow("splash, control characters")
            << "SONARGLOW_SPLASH_SHOT" << "red\x1b[31m\abell" << "red\\x1b[31m\\x07bell";
    }

    void unwritablePathExitsOne()
    {
        QFETCH(QString, shotSwitch);
        QFETCH(QString, folder);
        QFETCH(QString, loggedFolder);
        // The folder is never created, so the write fails whatever rights the user has.
        const QString path = m_dir.filePath(folder + "/shot.png");
        const ProgramRun result = run({shotSwitch + '=' + path, QStringLiteral("SONARGLOW_WELCOME_SHOT_MS=500")});
        QCOMPARE(result.exitCode, 1);
        const QString line = "sonarglow: could not write " + m_dir.filePath(loggedFolder + "/shot.png");
        QVERIFY2(sonarglow::test::linesOf(result.err).contains(line), qPrintable(result.err));
        // Looks through the whole error output, so a raw byte in some other line fails too.
        QVERIFY(!result.err.contains(QChar(0x1b)) && !result.err.contains(QChar(0x07)));
    }

    // Where no screen shows windows no splash is shown, so its capture ends at once, saying why.
    void splashCaptureWithoutAScreenExitsOne()
    {
        const QString path = m_dir.filePath(QStringLiteral("headless.png"));
        // The platform switch overrides the xcb default of run().
        const ProgramRun result = run({"SONARGLOW_SPLASH_SHOT=" + path, QStringLiteral("QT_QPA_PLATFORM=offscreen")},
                                      nullptr, {QStringLiteral("--windowed")});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(sonarglow::test::linesOf(result.err).contains("sonarglow: could not write " + path + ": no window to capture"),
                 qPrintable(result.err));
        // A failed capture must leave no file behind.
        QVERIFY(!QFile::exists(path));
    }

    // Only a lower bound is checked: a program that took 0 literally and finished within four
    // seconds would fail, while a slow start does no harm.
    void zeroDelayWaitsTheDefault()
    {
        const QString path = m_dir.filePath(QStringLiteral("later.png"));
        qint64 elapsedMs = 0;
        const ProgramRun result = run({"SONARGLOW_WELCOME_SHOT=" + path, QStringLiteral("SONARGLOW_WELCOME_SHOT_MS=0")},
                                      &elapsedMs);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(QFile::exists(path));
        QVERIFY2(elapsedMs >= 4000, qPrintable(QString::number(elapsedMs)));
    }
};

// The windows belong to the child process, and reading a QImage needs no GUI application here.
QTEST_GUILESS_MAIN(ProgramWindowsTest)
#include "tst_program_windows.moc"
