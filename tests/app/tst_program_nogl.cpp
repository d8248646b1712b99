// The program on an X display without usable OpenGL (QT_XCB_GL_INTEGRATION=none), as a user without a
// GL driver runs it: Qt Quick's software renderer draws the windows, which the program says once; the
// captures write their windows and a plain start shows the splash, then the welcome window, and runs on.
#include "support/HarnessCheck.h"
#include "support/ProgramRun.h"
#include "support/XdoTool.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using sonarglow::test::ProgramRun;

class ProgramWithoutOpenGlTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    ProgramRun run(const QStringList& switches)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        for (const QString& assignment : switches)
            environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        return sonarglow::test::runProgram({}, environment, 60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::displayProblem());
        QVERIFY(m_dir.isValid());
    }

    // With no usable OpenGL on the display Qt Quick's software renderer draws the windows, which the
    // program says once: each capture writes its window, its brand-blue panel at the place it has.
    void capturesWithoutOpenGl_data()
    {
        QTest::addColumn<QString>("shotSwitch");
        QTest::addColumn<QSize>("size"); // a height of 0: whatever height the window has
        QTest::addColumn<QPoint>("inPanel");
        QTest::newRow("welcome") << "SONARGLOW_WELCOME_SHOT" << QSize(560, 0) << QPoint(550, 100);
        QTest::newRow("splash") << "SONARGLOW_SPLASH_SHOT" << QSize(640, 480) << QPoint(626, 40);
    }

    void capturesWithoutOpenGl()
    {
        QFETCH(QString, shotSwitch);
        QFETCH(QSize, size);
        QFETCH(QPoint, inPanel);
        const QString path = m_dir.filePath(QStringLiteral("software-%1.png").arg(QTest::currentDataTag()));
        const ProgramRun result = run({shotSwitch + '=' + path, QStringLiteral("SONARGLOW_WELCOME_SHOT_MS=1500")});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QStringList lines = sonarglow::test::linesOf(result.err);
        QCOMPARE(lines.filter(QStringLiteral("OpenGL is not available")),
                 QStringList{"sonarglow: OpenGL is not available on this display; the splash and welcome windows are "
                             "drawn by Qt Quick's software renderer, without their shader effects"});
        QVERIFY2(lines.filter(QStringLiteral("QXcbIntegration")).isEmpty(), qPrintable(result.err));
        const QImage image(path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), size.width());
        if (size.height() > 0)
            QCOMPARE(image.height(), size.height());
        const QColor blue = image.pixelColor(inPanel);
        QVERIFY2(qAbs(blue.red() - 0x26) <= 3 && qAbs(blue.green() - 0x7a) <= 3 && qAbs(blue.blue() - 0xc8) <= 3,
                 qPrintable(blue.name()));
    }

    // A plain first start without OpenGL shows the splash, then the welcome window, and runs on until
    // it is asked to end.
    void runsOnWithoutOpenGl()
    {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        sonarglow::test::RunningProgram program({}, m_dir.filePath(QStringLiteral("software-config")));
        qunsetenv("QT_XCB_GL_INTEGRATION");
        QVERIFY(program.process.waitForStarted(30000));
        QVERIFY(sonarglow::test::splashPassed(program.process.processId(), 30000));
        const auto welcomeShown = [&program] {
            const QList<QRect> windows = sonarglow::test::mappedWindows(program.process.processId());
            return std::any_of(windows.begin(), windows.end(), [](const QRect& window) { return window.width() == 560; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(welcomeShown(), 30000);
        QCOMPARE(program.process.state(), QProcess::Running);
        program.process.terminate();
        QVERIFY(program.process.waitForFinished(30000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }

};

QTEST_GUILESS_MAIN(ProgramWithoutOpenGlTest)
#include "tst_program_nogl.moc"
