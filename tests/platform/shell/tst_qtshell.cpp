/*
 * Runs the shell against a real X11 display and checks the result on the screen as well as through
 * its interface. Each test builds its own QtShell, asks it for a status item, panel, clock or
 * icon, and drives that object through the calls the program would use. Windows appear, paint and
 * resize asynchronously, so the tests wait for a state with the QTRY macros before reading frames
 * or pixels. Colours are grabbed from the screen in device pixels, while frames, masks and mouse
 * positions are in logical ones, hence the factor `ratio` in the sample points.
 */
#include "platform/shell/PreciseFrameClock.h"
#include "platform/shell/QtPanelWindow.h"
#include "platform/shell/QtShell.h"
#include "platform/shell/QtStatusItem.h"
#include "platform/shell/SwitchingStatusItem.h"
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sonarglow;

namespace {
// What the window system shows of a window at a point of it, in device pixels.
QColor shownColour(QWindow* window, const QPoint& point)
{
    const QImage grab = window->screen()->grabWindow(window->winId()).toImage();
    return grab.pixelColor(point);
}

// Compares channel by channel with the tolerance inclusive and alpha left out: against pure red,
// (247, 8, 8) still passes and (246, 0, 0) does not.
bool near(const QColor& a, const QColor& b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The top-bar form behind a status item of the shell.
QtStatusItem* stripOf(StatusItem* item)
{
    // A null item or another kind of item gives null here, so callers verify the result before
    // they use its window.
    auto* switching = qobject_cast<SwitchingStatusItem*>(item);
    return switching ? qobject_cast<QtStatusItem*>(switching->form()) : nullptr;
}

QImage filled(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}
} // namespace

// Qt Test runs the slots in the order declared, initTestCase() first; if that one fails, the
// others are not run.
class QtShellTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screensStartWithThePrimary();
    void statusItemSitsAtTheTopRight();
    void statusItemShowsItsImageAndReportsClicks();
    void panelIsShapedAnimatedAndDrawsItsStrip();
    void clockTicksUntilStopped();
    void applicationIconsFromDesktopEntries();
};

void QtShellTest::initTestCase()
{
    // The pointer is tested first because there may be no display to ask for its problem; the
    // fixed text then stands in as the problem.
    SONARGLOW_REQUIRE(sonarglow::test::PrivateDisplay::current()
                      ? sonarglow::test::PrivateDisplay::current()->problem()
                      : QStringLiteral("no display of the test's own"));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void QtShellTest::screensStartWithThePrimary()
{
    QtShell shell;
    const QList<ShellScreen> screens = shell.screens();
    QVERIFY(!screens.isEmpty());
    QCOMPARE(screens.first().frame, QRectF(QGuiApplication::primaryScreen()->geometry()));
    QCOMPARE(screens.first().safeAreaTop, 0.0);
    QVERIFY(screens.first().auxiliaryTopLeft.isEmpty());
    QVERIFY(QtShell::canPlaceWindows());
}

void QtShellTest::statusItemSitsAtTheTopRight()
{
    QtShell shell;
    auto item = shell.createStatusItem("com.quarrytone.sonarglow.status", 108, 24);
    QVERIFY(item);
    // The harness's display reserves a top bar with nothing drawn on it.
    QCOMPARE(shell.statusBarThickness(), 24.0);
    auto* qtItem = stripOf(item.get());
    QVERIFY(qtItem);
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // windowFrame() is an optional and is dereferenced here, so the wait for visibility has to
    // come first. QRect::right() is the last column inside the rectangle, hence the + 1: on a
    // screen 1280 wide starting at 0, the item begins at 1279 + 1 - 108 = 1172.
    QCOMPARE(*item->windowFrame(), QRectF(screen.right() + 1 - 108, screen.top(), 108, 24));
    QVERIFY(qtItem->window()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(qtItem->window()->flags().testFlag(Qt::WindowStaysOnTopHint));
    item->setLength(150);
    // The right edge stays put and the item grows to the left: on the same 1280 screen its x goes
    // from 1172 to 1130.
    QTRY_COMPARE_WITH_TIMEOUT(*item->windowFrame(), QRectF(screen.right() + 1 - 150, screen.top(), 150, 24), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
}

void QtShellTest::statusItemShowsItsImageAndReportsClicks()
{
    QtShell shell;
    auto item = shell.createStatusItem("com.quarrytone.sonarglow.status", 108, 24);
    QVERIFY(stripOf(item.get()));
    auto* window = stripOf(item.get())->window();
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
    const double ratio = window->devicePixelRatio();
    // A smaller image than the item is centred; the rest stays clear.
    const QSize size(int(60 * ratio), int(24 * ratio));
    item->setContents(filled(size, QColor(255, 0, 0)));
    // The 60-wide image centred in 108 covers x from 24 to 84, so 54 is its middle, and x = 2
    // below lies in the clear margin.
    QTRY_VERIFY_WITH_TIMEOUT(near(shownColour(window, QPoint(int(54 * ratio), int(12 * ratio))), QColor(255, 0, 0)),
                             30000);
    QVERIFY(!near(shownColour(window, QPoint(2, int(12 * ratio))), QColor(255, 0, 0)));
    item->setContents(filled(size, QColor(0, 0, 255)));
    QTRY_VERIFY_WITH_TIMEOUT(near(shownColour(window, QPoint(int(54 * ratio), int(12 * ratio))), QColor(0, 0, 255)),
                             30000);

    QSignalSpy activated(item.get(), &StatusItem::activated);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 12));
    QTest::mouseClick(window, Qt::RightButton, {}, QPoint(50, 12));
    QTest::mouseClick(window, Qt::MiddleButton, {}, QPoint(50, 12));
    // Three clicks with three different buttons give two signals: one of the buttons is not
    // reported.
    QCOMPARE(activated.count(), 2);
}

void QtShellTest::panelIsShapedAnimatedAndDrawsItsStrip()
{
    QtShell shell;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRectF tab((screen.width() - 185) / 2.0, 0, 185, 52);
    auto panel = shell.createPanelWindow(tab);
    auto* window = static_cast<QtPanelWindow*>(panel.get())->window();
    panel->orderFront();
    QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), 30000);
    // Rounded bottom corners, square top corners.
    QTRY_VERIFY_WITH_TIMEOUT(!window->mask().isEmpty(), 30000);
    // In a tab of 185 by 52, (0, 51) is the bottom-left pixel, which the rounding cuts away; (0,
    // 0) is the square corner and (92, 40) lies well inside.
    QVERIFY(!window->mask().contains(QPoint(0, 51)));
    QVERIFY(window->mask().contains(QPoint(0, 0)));
    QVERIFY(window->mask().contains(QPoint(92, 40)));

    const double ratio = panel->devicePixelRatio();
    panel->setStrip(QRectF(14, 34, 157, 16), filled(QSize(int(157 * ratio), int(16 * ratio)), Qt::green));
    // The strip spans x 14 to 171 and y 34 to 50, so (92, 42) falls in its middle, while (92, 10)
    // below is bare panel above it.
    QTRY_VERIFY_WITH_TIMEOUT(near(shownColour(window, QPoint(int(92 * ratio), int(42 * ratio))), Qt::green), 30000);
    QVERIFY(near(shownColour(window, QPoint(int(92 * ratio), int(10 * ratio))), Qt::black));
    panel->setStripHidden(true);
    QTRY_VERIFY_WITH_TIMEOUT(near(shownColour(window, QPoint(int(92 * ratio), int(42 * ratio))), Qt::black), 30000);

    const QRectF expanded((screen.width() - 377) / 2.0, 0, 377, 106);
    panel->setFrame(expanded, 220);
    // Read straight after the call, before the event loop runs: an animated change must not jump
    // to its target. With a duration of 0, further down, the new frame holds at once.
    QCOMPARE(panel->frame().size(), tab.size());
    QTRY_COMPARE_WITH_TIMEOUT(panel->frame(), expanded, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry().size(), expanded.size().toSize(), 30000);
    panel->setFrame(tab, 0);
    QCOMPARE(panel->frame(), tab);
    panel->orderOut();
    QVERIFY(!window->isVisible());
}

void QtShellTest::clockTicksUntilStopped()
{
    QtShell shell;
    auto clock = shell.createFrameClock();
    QVERIFY(!clock->isRunning());
    QSignalSpy ticks(clock.get(), &FrameClock::tick);
    clock->start(120);
    QVERIFY(clock->isRunning());
    // Only a minimum of ticks is awaited, not a rate, so a slow machine does not fail the test.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 6, 30000);
    clock->stop();
    QVERIFY(!clock->isRunning());
    const int stopped = ticks.count();
    // qWait() keeps the event loop running, so a tick still coming after stop() would be delivered
    // and counted.
    QTest::qWait(50);
    QCOMPARE(ticks.count(), stopped);
}

void QtShellTest::applicationIconsFromDesktopEntries()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QDir(data.path()).mkpath("applications");
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString iconPath = data.filePath("tone.png");
    QVERIFY(picture.save(iconPath));
    QFile entry(data.filePath("applications/org.example.Tone.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    // The second group has an Icon of its own, which must not replace the one from the [Desktop
    // Entry] group.
    entry.write("[Desktop Entry]\nType=Application\nName=Tone\nIcon=" + iconPath.toUtf8() + "\n"
                "[Desktop Action other]\nIcon=elsewhere\n");
    entry.close();
    qputenv("XDG_DATA_DIRS", data.path().toUtf8());

    QtShell shell;
    const QIcon icon = shell.applicationIcon("org.example.Tone");
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    QVERIFY(shell.applicationIcon("org.example.NoSuchApplication").isNull());
    // A key is never taken as a path out of the applications folders.
    QDir(data.path()).mkpath("elsewhere");
    // The copy is a valid entry with a working icon, so a key simply joined to the applications
    // folder would find it through "..", and the null icon shows that the key was refused.
    QVERIFY(QFile::copy(entry.fileName(), data.filePath("elsewhere/sneaky.desktop")));
    QVERIFY(shell.applicationIcon("../elsewhere/sneaky").isNull());
    QVERIFY(shell.applicationIcon(".hidden").isNull());
    QVERIFY(shell.applicationIcon(QString()).isNull());
}

SONARGLOW_TEST_MAIN_ON_PRIVATE_TOP_BAR(QtShellTest)
#include "tst_qtshell.moc"
