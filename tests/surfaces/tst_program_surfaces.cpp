// The sonarglow program on an X display of the test's own whose top 24 pixels are a reserved top bar,
// as its users run it: the strip at the right end of the bar draws live pixels and opens its menu on a
// click; with the fake notch and the panel preference on it draws in the panel at the top centre, which
// grows under the pointer. No other test's window can cover the bar the strip reads.
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramRun.h"
#include "support/ScreenGrab.h"
#include "support/XdoTool.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using sonarglow::test::RunningProgram;
using sonarglow::test::showsLivePixels;
using sonarglow::test::windowGeometry;

namespace {

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// How many windows of the process are mapped.
int visibleWindows(qint64 pid)
{
    const QString ids = sonarglow::test::xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    return ids.isEmpty() ? 0 : int(ids.split('\n').size());
}

} // namespace

class ProgramSurfacesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::PrivateDisplay::current()
                              ? sonarglow::test::PrivateDisplay::current()->problem()
                              : QStringLiteral("no display of the test's own"));
        QVERIFY(!runTool("which", {"xdotool"}).isEmpty());
        QVERIFY(m_configHome.isValid());
    }

    void stripAtTheRightEndOfTheTopBarIsLiveAndOpensItsMenu()
    {
        writeConfig("");
        RunningProgram program({}, m_configHome.path());
        QVERIFY(program.process.waitForStarted());
        QVERIFY(sonarglow::test::splashPassed(program.process.processId()));

        QRect strip;
        QTRY_VERIFY_WITH_TIMEOUT(!(strip = windowGeometry("com.quarrytone.sonarglow.status")).isEmpty(),
                                 30000);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(strip.top(), screen.top());
        QCOMPARE(strip.right(), screen.right());
        QCOMPARE(strip.height(), 24);
        QVERIFY(showsLivePixels(strip));

        // A click opens the menu, one more window of the program just below the strip.
        const qint64 pid = program.process.processId();
        const int windows = visibleWindows(pid);
        QVERIFY(windows >= 1);
        runTool("xdotool", {"mousemove", QString::number(strip.center().x()),
                            QString::number(strip.center().y()), "click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(pid), windows + 1, 30000);
        runTool("xdotool", {"key", "Escape"});
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(pid), windows, 30000);
        QCOMPARE(program.process.state(), QProcess::Running);
    }

    void fakeNotchDrawsInThePanelAtTheTopCentre()
    {
        writeConfig("[notch]\nusePanel=true\nautoHide=false\n");
        RunningProgram program({"--fake-notch"}, m_configHome.path());
        QVERIFY(program.process.waitForStarted());
        QVERIFY(sonarglow::test::splashPassed(program.process.processId()));

        QRect panel;
        QTRY_VERIFY_WITH_TIMEOUT(!(panel = windowGeometry("sonarglow notch panel")).isEmpty(), 30000);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(panel.top(), screen.top());
        QVERIFY(qAbs(panel.center().x() - screen.center().x()) <= 1);
        QCOMPARE(panel.width(), 185);
        QCOMPARE(panel.height(), 52);
        // The housing part is black; the tab below it is alive.
        const QImage housing = sonarglow::test::grabScreen(QRect(panel.center().x() - 20, panel.top() + 4, 40, 20));
        QCOMPARE(QColor(housing.pixel(20, 10)), QColor(Qt::black));
        QVERIFY(showsLivePixels(QRect(panel.left(), panel.top() + 32, panel.width(), 20)));
        // No strip in the top bar meanwhile.
        QVERIFY(windowGeometry("com.quarrytone.sonarglow.status").isEmpty());

        // The pointer over the panel grows it; leaving shrinks it back.
        const QString x = QString::number(panel.center().x());
        runTool("xdotool", {"mousemove", x, "20"});
        QTRY_COMPARE_WITH_TIMEOUT(windowGeometry("sonarglow notch panel").size(), QSize(377, 106), 30000);
        runTool("xdotool", {"mousemove", x, "400"});
        QTRY_COMPARE_WITH_TIMEOUT(windowGeometry("sonarglow notch panel").size(), QSize(185, 52), 30000);

        // A right press opens the menu.
        const qint64 pid = program.process.processId();
        const int windows = visibleWindows(pid);
        runTool("xdotool", {"mousemove", x, "20", "click", "3"});
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(pid), windows + 1, 30000);
        runTool("xdotool", {"key", "Escape"});
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(pid), windows, 30000);
    }

private:
    // The preferences of the run; no welcome window follows the splash, which the tests wait out.
    void writeConfig(const QByteArray& groups)
    {
        QDir(m_configHome.path()).mkpath("Quarrytone");
        QFile config(m_configHome.filePath("Quarrytone/sonarglow.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[app]\nwelcomeAtStartup=false\n" + groups);
    }

    QTemporaryDir m_configHome;
};

SONARGLOW_TEST_MAIN_ON_PRIVATE_TOP_BAR(ProgramSurfacesTest)
#include "tst_program_surfaces.moc"
