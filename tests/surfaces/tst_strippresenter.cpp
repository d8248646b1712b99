/*
 * Drives a StripPresenter against a FakeShell and checks what reaches the status item, the frame
 * clock and the menu, and which signals come back. The cases act on the presenter or on the shell,
 * then read the result from the shell's last item, clock or menu. The shell is declared before the
 * presenter, so it outlives the presenter that refers to it. Without install() there is no item,
 * and frames, clock starts and menus are dropped. Clock ticks are fired by hand, while menus are
 * real QMenu popups whose closing needs the event loop. MenuHolder::placement is tested on its
 * own, with plain screen rectangles.
 */
#include "platform/testing/FakeShell.h"
#include "surfaces/MenuHolder.h"
#include "surfaces/StripPresenter.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// Test data columns pass through Qt's meta-type system. The optional point is a column of
// menuOpensAtTheItemsAnchor_data; ShellScreen is used inside a QList in
// menuPlacementInsideTheScreen_data.
Q_DECLARE_METATYPE(std::optional<QPointF>)
Q_DECLARE_METATYPE(sonarglow::ShellScreen)

using namespace sonarglow;

namespace {
// Records the presenter's signals by name, in the order they arrive.
struct SignalLog {
    // The lambdas capture the address of this log, so a copy of it would record nothing further.
    // Tests create it after the set-up whose signals they do not want in the list.
    explicit SignalLog(BarPresenter& p)
    {
        QObject::connect(&p, &BarPresenter::frameDue, [this] { names << "frameDue"; });
        QObject::connect(&p, &BarPresenter::clicked, [this] { names << "clicked"; });
        QObject::connect(&p, &BarPresenter::geometryChanged, [this] { names << "geometryChanged"; });
        QObject::connect(&p, &BarPresenter::screenConfigurationChanged,
                         [this] { names << "screenConfigurationChanged"; });
        QObject::connect(&p, &BarPresenter::menuAboutToShow, [this] { names << "menuAboutToShow"; });
        // The id is appended to the name, so one string shows both that a choice arrived and which
        // one, as in "menuActionTriggered:quit".
        QObject::connect(&p, &BarPresenter::menuActionTriggered,
                         [this](const QString& id) { names << "menuActionTriggered:" + id; });
    }
    QStringList names;
};

// The default size is the strip's 108 x 24 points at two pixels a point. Each call allocates its
// own pixels and hands over the sole reference, which the isDetached() checks depend on. The fill
// matters because a new QImage of a given size starts with undefined pixels.
QImage frameImage(int w = 216, int h = 48)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The separator counts as an action in the QMenu, so "Quit sonarglow" is at index 2, where
// clickOpensMenuAndChoiceComesBeforeClicked picks it.
QList<MenuItem> smallMenu()
{
    return {MenuItem::action("Bars", "viz:bars", true), MenuItem::separator(),
            MenuItem::action("Quit sonarglow", "quit")};
}
} // namespace

// QTest runs the private slots as test cases, and a slot ending in _data supplies the rows for the
// slot of the same name without the ending. The class has no fields, so nothing carries over from
// one case or row to the next.
class StripPresenterTest : public QObject {
    Q_OBJECT
private slots:
    void heightFollowsTheBarThickness_data();
    void heightFollowsTheBarThickness();
    void widthBeforeAndAfterInstall();
    void installIsIdempotentAndCanFail();
    void presentKeepsTwoSlotsWithoutCopying();
    void presentIgnoresNullAndEarlyImages();
    void obscuredCases_data();
    void obscuredCases();
    void prefersCompactOnAHousingDisplay();
    void fpsClampsAndRestarts_data();
    void fpsClampsAndRestarts();
    void clockLifecycle();
    void trayCapsTheClock_data();
    void trayCapsTheClock();
    void capFollowsTheHostAndStoppedClocksStayStopped();
    void cellAndBackgroundFollowTheItem();
    void missingClockWarns();
    void removeIsHarmlessAndDeletionTakesTheItemDown();
    void screenChangeSignalsInOrder();
    void barThicknessFollowsTheDesktop();
    void clockHeldWhileTheItemIsOffTheBar();
    void clickWithoutMenuStillSignals();
    void clickOpensMenuAndChoiceComesBeforeClicked();
    void openMenuSurvivesReplacement();
    void menuOpensAtTheItemsAnchor_data();
    void menuOpensAtTheItemsAnchor();
    void menuPlacementInsideTheScreen_data();
    void menuPlacementInsideTheScreen();
    void setMenuBeforeInstallIsIgnored();
};

void StripPresenterTest::heightFollowsTheBarThickness_data()
{
    QTest::addColumn<double>("thickness");
    QTest::addColumn<double>("height");
    QTest::newRow("zero falls back") << 0.0 << 24.0;
    QTest::newRow("negative falls back") << -3.0 << 24.0;
    QTest::newRow("reported") << 30.0 << 30.0;
}

// The height is checked before install() as well as after, since callers may size their drawing
// before there is an item. A thickness of zero or less counts as not reported and gives 24.
void StripPresenterTest::heightFollowsTheBarThickness()
{
    QFETCH(double, thickness);
    QFETCH(double, height);
    FakeShell shell;
    shell.setStatusBarThickness(thickness);
    StripPresenter strip(shell);
    QCOMPARE(strip.heightPt(), height);
    QVERIFY(strip.install());
    QCOMPARE(strip.heightPt(), height);
    QCOMPARE(shell.lastItem()->heightPt(), height);
}

// A width set before install() is stored and given to the item when it is created; one set later
// goes straight to the existing item. The default is 108.
void StripPresenterTest::widthBeforeAndAfterInstall()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QCOMPARE(strip.widthPt(), 108.0);
    strip.setWidthPt(150);
    QVERIFY(strip.install());
    QCOMPARE(shell.lastItem()->length(), 150.0);
    strip.setWidthPt(96);
    QCOMPARE(shell.lastItem()->length(), 96.0);
    // Width, rate and menu survive remove(); a later install uses the stored width.
    strip.remove();
    QVERIFY(strip.install());
    QCOMPARE(shell.lastItem()->length(), 96.0);
}

// A second install() succeeds without making another item. When the shell refuses one, install()
// returns false and the presenter stays usable: it reports itself as not visible, and startClock()
// does nothing.
void StripPresenterTest::installIsIdempotentAndCanFail()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    QVERIFY(strip.install());
    QCOMPARE(shell.itemsCreated(), 1);
    QCOMPARE(shell.lastItem()->name(), QStringLiteral("com.quarrytone.sonarglow.status"));

    FakeShell refusing;
    refusing.setStatusItemsAvailable(false);
    StripPresenter none(refusing);
    QVERIFY(!none.install());
    QVERIFY(!none.isVisibleOnScreen());
    none.startClock();
    QVERIFY(!none.isClockRunning());
}

// The presenter alternates between two slots, and frameIndex() goes 1, 0, 1 over three frames, so
// the third overwrites the slot of the first. QImage shares its pixels by reference count:
// isDetached() is false while someone else still holds the image and true once the test's copy is
// the last.
void StripPresenterTest::presentKeepsTwoSlotsWithoutCopying()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    QImage a = frameImage(), b = frameImage(), c = frameImage();
    // constBits() must be used here, because bits() may detach the image and so change the very
    // address that is compared at the end.
    const uchar* cBits = c.constBits();
    strip.present(a);
    QVERIFY(!a.isDetached());
    QCOMPARE(strip.frameIndex(), 1);
    strip.present(b);
    QCOMPARE(strip.frameIndex(), 0);
    strip.present(c);
    QCOMPARE(strip.frameIndex(), 1);
    // The first image is released, the second and third are still held.
    QVERIFY(a.isDetached());
    QVERIFY(!b.isDetached());
    QVERIFY(!c.isDetached());
    // The item shows the very pixels it was given.
    QCOMPARE(shell.lastItem()->contents().constBits(), cBits);
}

// A frame offered before install() is not kept: its pixels have no second holder afterwards. A
// null image after install() neither advances the slot nor touches the item, so the last good
// picture would stay up.
void StripPresenterTest::presentIgnoresNullAndEarlyImages()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QImage early = frameImage();
    strip.present(early);
    QCOMPARE(strip.frameIndex(), 0);
    QVERIFY(early.isDetached());
    QVERIFY(strip.install());
    strip.present(QImage());
    QCOMPARE(strip.frameIndex(), 0);
    QCOMPARE(shell.lastItem()->contentUpdates(), 0);
}

void StripPresenterTest::obscuredCases_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("housing");
    QTest::addColumn<bool>("itemVisible");
    QTest::addColumn<QRectF>("itemFrame");
    QTest::addColumn<bool>("obscured");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("nowhere");

    const QString full = "sonarglow: the desktop is not showing the status item: its top bar or tray has no room for it";
    // The housing screen is 1512 wide with a 200 x 32 housing from x 656 to 856.
    QTest::newRow("no item") << false << false << true << QRectF() << true << QString() << false;
    QTest::newRow("hidden by the desktop") << true << false << false << QRectF(1404, 0, 108, 24) << true
                                           << full << false;
    // The item said what the desktop lacks when it found no place; the full bar's warning would be wrong.
    QTest::newRow("no place on this desktop") << true << false << false << QRectF() << true << QString() << true;
    QTest::newRow("plain display, anywhere") << true << false << true << QRectF(600, 0, 108, 24) << false
                                             << QString() << false;
    QTest::newRow("housing display, clear of it") << true << true << true << QRectF(1404, 0, 108, 24)
                                                  << false << QString() << false;
    // The item spans x 800 to 908 and the housing 656 to 856, so they share 56 points. The warning
    // gives both rectangles.
    QTest::newRow("housing display, overlapping")
        << true << true << true << QRectF(800, 0, 108, 24) << true
        << "sonarglow: status item at (800,0 108x24) overlaps the camera housing at (656,0 200x32)" << false;
    // 548 + 108 = 656: the item's right edge just touches the housing's left edge. Touching is not
    // overlapping, so this row guards the boundary of the comparison.
    QTest::newRow("housing display, just left of it") << true << true << true << QRectF(548, 0, 108, 24)
                                                      << false << QString() << false;
}

// The shell's visibility and frame settings are applied before install(), because they describe
// the item about to be created. setShownNowhere() acts on an existing item, so it has to come
// after.
void StripPresenterTest::obscuredCases()
{
    QFETCH(bool, installed);
    QFETCH(bool, housing);
    QFETCH(bool, itemVisible);
    QFETCH(QRectF, itemFrame);
    QFETCH(bool, obscured);
    QFETCH(QString, warning);
    QFETCH(bool, nowhere);

    FakeShell shell;
    shell.setScreens({housing ? FakeShell::housingScreen() : FakeShell::plainScreen()});
    shell.setNewItemsVisible(itemVisible);
    shell.setItemFrame(itemFrame);
    StripPresenter strip(shell);
    if (installed)
        QVERIFY(strip.install());
    if (nowhere)
        shell.lastItem()->setShownNowhere(true);
    // The expectation is set before isObscured() runs, since that call issues the warning. With no
    // text expected, any warning fails the row; with a text, ignoreMessage() also fails the row if
    // that exact message does not arrive.
    if (warning.isEmpty())
        QTest::failOnWarning(QRegularExpression(".*"));
    else
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(strip.isObscured(), obscured);
}

// The answer depends on the screens, so it is already available before install(), when the caller
// may have to choose a layout, and it does not change when the item appears.
void StripPresenterTest::prefersCompactOnAHousingDisplay()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    QVERIFY(!strip.prefersCompact());
    FakeShell notched;
    notched.setScreens({FakeShell::housingScreen()});
    StripPresenter compact(notched);
    QVERIFY(compact.prefersCompact());
    QVERIFY(compact.install());
    QVERIFY(compact.prefersCompact());
    QCOMPARE(compact.devicePixelRatio(), 2.0);
}

// Rates are held within 15 to 120, and the presenter starts at 60. A restart is expected where the
// stored rate differs from the running one, so asking for 60 again costs none.
void StripPresenterTest::fpsClampsAndRestarts_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("restarts");
    QTest::newRow("too slow") << 10 << 15 << 1;
    QTest::newRow("too fast") << 200 << 120 << 1;
    QTest::newRow("half rate") << 30 << 30 << 1;
    QTest::newRow("same rate") << 60 << 60 << 0;
    QTest::newRow("clamps to the same") << 60 << 60 << 0;
}

void StripPresenterTest::fpsClampsAndRestarts()
{
    QFETCH(int, requested);
    QFETCH(int, stored);
    QFETCH(int, restarts);
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    strip.startClock();
    QVERIFY(strip.isClockRunning());
    // Counting from here leaves out the start made by startClock(), so the difference holds just
    // the restarts caused by the new rate.
    const int startsBefore = shell.lastClock()->starts();
    strip.setPreferredFps(requested);
    QCOMPARE(strip.preferredFps(), stored);
    QCOMPARE(shell.lastClock()->starts() - startsBefore, restarts);
    QVERIFY(strip.isClockRunning());
    QCOMPARE(shell.lastClock()->rate(), stored);

    // A stopped clock only stores the rate.
    strip.stopClock();
    // The value is picked to differ from the stored one after clamping: a row that stored 120 now
    // asks for 10 and gets 15, and the others ask for 200 and get 120. Without a real change the
    // check that the clock stays stopped would prove nothing.
    strip.setPreferredFps(requested == 200 ? 10 : 200);
    QVERIFY(!shell.lastClock()->isRunning());
}

// Starting before install() is ignored and does not even create a clock. Repeated starts and stops
// are harmless: two startClock() calls start the clock once, at 60. Each tick of the clock gives
// one frameDue.
void StripPresenterTest::clockLifecycle()
{
    FakeShell shell;
    StripPresenter strip(shell);
    strip.startClock();
    QVERIFY(!strip.isClockRunning());
    QCOMPARE(shell.clocksCreated(), 0);
    QVERIFY(strip.install());
    QSignalSpy due(&strip, &BarPresenter::frameDue);
    strip.startClock();
    strip.startClock();
    QCOMPARE(shell.lastClock()->starts(), 1);
    QCOMPARE(shell.lastClock()->rate(), 60);
    shell.lastClock()->fire();
    shell.lastClock()->fire();
    QCOMPARE(due.count(), 2);
    strip.stopClock();
    strip.stopClock();
    QVERIFY(!strip.isClockRunning());
    QVERIFY(!shell.lastClock()->isRunning());
}

// A cap of zero or less means no cap. Otherwise the rate is the lower of the two numbers: a cap of
// 24 under a preference of 60 gives 24, and a cap of 90 leaves 60.
void StripPresenterTest::trayCapsTheClock_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("preferred");
    QTest::addColumn<int>("rate");
    QTest::newRow("no cap") << 0 << 60 << 60;
    QTest::newRow("negative is no cap") << -5 << 60 << 60;
    QTest::newRow("one a second") << 1 << 60 << 1;
    QTest::newRow("two a second at the half rate") << 2 << 30 << 2;
    QTest::newRow("a cap above the rate") << 90 << 60 << 60;
    QTest::newRow("a cap between 15 and the rate") << 24 << 60 << 24;
}

// The clock runs at the controller's rate or the item's host's cap, whichever is lower, below the
// presenter's least rate of 15 too.
void StripPresenterTest::trayCapsTheClock()
{
    QFETCH(int, cap);
    QFETCH(int, preferred);
    QFETCH(int, rate);
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    shell.lastItem()->setMaxFrameRate(cap);
    strip.setPreferredFps(preferred);
    strip.startClock();
    // The cap must not overwrite the preference, or the old rate could not return once the cap is
    // lifted. preferredFps() therefore keeps the request, and clockRate() gives what is really
    // used.
    QCOMPARE(strip.preferredFps(), preferred);
    QCOMPARE(strip.clockRate(), rate);
    QCOMPARE(shell.lastClock()->rate(), rate);
    QSignalSpy due(&strip, &BarPresenter::frameDue);
    shell.lastClock()->fire();
    QCOMPARE(due.count(), 1);
}

// Follows one clock through changes of preference and cap. What counts is whether the lower of the
// two changes: from 60 to a cap of 2 the clock restarts, but going from 60 to 30 under that cap
// still gives 2 and must not restart it.
void StripPresenterTest::capFollowsTheHostAndStoppedClocksStayStopped()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    strip.startClock();
    FakeShell::Clock* clock = shell.lastClock();
    QCOMPARE(clock->rate(), 60);

    // The item moves into a tray whose host takes two pictures a second: the running clock follows.
    QSignalSpy geometry(&strip, &BarPresenter::geometryChanged);
    shell.lastItem()->setMaxFrameRate(2);
    QCOMPARE(geometry.count(), 1);
    QCOMPARE(clock->starts(), 2);
    QCOMPARE(clock->rate(), 2);
    QVERIFY(strip.isClockRunning());

    // A change of the controller's rate that the cap hides does not restart it.
    strip.setPreferredFps(30);
    QCOMPARE(clock->starts(), 2);
    QCOMPARE(strip.preferredFps(), 30);
    // The same cap again changes nothing.
    shell.lastItem()->setMaxFrameRate(2);
    QCOMPARE(clock->starts(), 2);

    // A stopped clock stays stopped whatever the host allows, and starts at the cap.
    strip.stopClock();
    shell.lastItem()->setMaxFrameRate(5);
    shell.lastItem()->setMaxFrameRate(0);
    shell.lastItem()->setMaxFrameRate(1);
    QVERIFY(!clock->isRunning());
    QVERIFY(!strip.isClockRunning());
    strip.startClock();
    QCOMPARE(clock->rate(), 1);

    // Back in a top bar the cap is gone.
    shell.lastItem()->setMaxFrameRate(0);
    // The preference of 30, hidden by the cap until now, takes effect on the running clock without
    // another startClock().
    QCOMPARE(clock->rate(), 30);
    QVERIFY(clock->isRunning());

    // Over a reinstall the new item's cap counts, not the old one's.
    shell.lastItem()->setMaxFrameRate(2);
    strip.remove();
    QVERIFY(strip.install());
    strip.startClock();
    // The new item has no cap, so the rate is the 30 stored before remove(). The old item's cap of
    // 2 must not linger in the presenter.
    QCOMPARE(shell.lastClock()->rate(), 30);
}

// Both values come from the item, so without one they are 0 and empty, before install() and after
// remove() alike. A change on the item is passed on as geometryChanged, which tells the owner to
// measure and draw again.
void StripPresenterTest::cellAndBackgroundFollowTheItem()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QCOMPARE(strip.cellSizePt(), 0.0);
    QVERIFY(!strip.backgroundColour());
    QVERIFY(strip.install());
    QCOMPARE(strip.cellSizePt(), 0.0);
    QVERIFY(!strip.backgroundColour());

    QSignalSpy geometry(&strip, &BarPresenter::geometryChanged);
    shell.lastItem()->setCellSize(22.0);
    shell.lastItem()->setBackground(QColor(0x1d1d1d));
    QCOMPARE(geometry.count(), 2);
    QCOMPARE(strip.cellSizePt(), 22.0);
    QCOMPARE(strip.backgroundColour(), std::optional(QColor(0x1d1d1d)));
    // A size that is no size is the look's own width.
    for (const double nonsense : {-16.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        shell.lastItem()->setCellSize(nonsense);
        QCOMPARE(strip.cellSizePt(), 0.0);
    }
    strip.remove();
    QCOMPARE(strip.cellSizePt(), 0.0);
    QVERIFY(!strip.backgroundColour());
}

// A missing clock does not make install() fail: the item is still there and can show pictures. The
// warning comes at startClock(), so it has to be announced to QTest just before that call.
void StripPresenterTest::missingClockWarns()
{
    FakeShell shell;
    shell.setClocksAvailable(false);
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    QTest::ignoreMessage(QtWarningMsg, "sonarglow: no display link available; the strip will not animate");
    strip.startClock();
    QVERIFY(!strip.isClockRunning());
}

// The presenter owns its item, so remove() and the destructor both have to delete it. The QPointer
// turns null when the item is destroyed, which lets the test see this without touching freed
// memory. The inner block also destroys a presenter that was never installed.
void StripPresenterTest::removeIsHarmlessAndDeletionTakesTheItemDown()
{
    FakeShell shell;
    {
        StripPresenter never(shell);
        never.remove();
        never.remove();
    }
    auto strip = std::make_unique<StripPresenter>(shell);
    QVERIFY(strip->install());
    strip->startClock();
    QPointer<FakeShell::Item> item = shell.lastItem();
    strip->remove();
    QVERIFY(item.isNull());
    QVERIFY(!strip->isClockRunning());
    strip->remove();
    QVERIFY(strip->install());
    item = shell.lastItem();
    strip.reset();
    QVERIFY(item.isNull());
}

// Shell changes count only while an item is installed. A screen change gives geometryChanged and
// then screenConfigurationChanged; an occlusion change gives just geometryChanged. That makes
// three names, and the list stays at three after remove().
void StripPresenterTest::screenChangeSignalsInOrder()
{
    FakeShell shell;
    StripPresenter strip(shell);
    SignalLog log(strip);
    shell.changeScreens();
    QVERIFY(log.names.isEmpty());
    QVERIFY(strip.install());
    shell.changeScreens();
    shell.changeOcclusion();
    QCOMPARE(log.names,
             QStringList({"geometryChanged", "screenConfigurationChanged", "geometryChanged"}));
    strip.remove();
    shell.changeScreens();
    QCOMPARE(log.names.size(), 3);
}

void StripPresenterTest::barThicknessFollowsTheDesktop()
{
    // A panel that starts after the program: the item takes its thickness before App measures again.
    FakeShell shell;
    shell.setStatusBarThickness(0);
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    QCOMPARE(strip.heightPt(), 24.0);
    QList<double> measured;
    // The heights are read inside the slot, so they are what a listener sees at the moment of the
    // signal. If the item were resized after the signal, its old 24 would be recorded here. The
    // exact list of two values also shows that the signal came once.
    connect(&strip, &BarPresenter::geometryChanged, this,
            [&] { measured << strip.heightPt() << shell.lastItem()->heightPt(); });
    shell.setStatusBarThickness(32);
    shell.changeScreens();
    QCOMPARE(measured, QList<double>({32.0, 32.0}));
    // The panel goes away again.
    shell.setStatusBarThickness(0);
    shell.changeScreens();
    QCOMPARE(strip.heightPt(), 24.0);
    QCOMPARE(shell.lastItem()->heightPt(), 24.0);
}

// Two states are kept apart here: strip.isClockRunning() says that the owner wants ticks, and
// clock->isRunning() says whether ticks are being made. Merging them would lose either the wish to
// resume or the saving while nothing is shown.
void StripPresenterTest::clockHeldWhileTheItemIsOffTheBar()
{
    // A full bar takes the item off: its clock neither ticks nor counts as stopped, and comes back with
    // the item, which then asks for a drawing.
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    strip.startClock();
    FakeShell::Clock* clock = shell.lastClock();
    QVERIFY(clock->isRunning());
    QSignalSpy geometry(&strip, &BarPresenter::geometryChanged);
    shell.lastItem()->setShown(false);
    QVERIFY(!strip.isVisibleOnScreen());
    QVERIFY(!clock->isRunning());
    QVERIFY(strip.isClockRunning());
    shell.lastItem()->setShown(true);
    QVERIFY(clock->isRunning());
    // One signal for leaving the bar and one for coming back.
    QCOMPARE(geometry.count(), 2);

    // A clock stopped while held stays stopped once the item is back.
    shell.lastItem()->setShown(false);
    strip.stopClock();
    shell.lastItem()->setShown(true);
    QVERIFY(!clock->isRunning());
    QVERIFY(!strip.isClockRunning());

    // An item that starts off the bar holds a clock started later.
    FakeShell full;
    full.setNewItemsVisible(false);
    StripPresenter waiting(full);
    QVERIFY(waiting.install());
    waiting.startClock();
    QVERIFY(waiting.isClockRunning());
    QVERIFY(!full.lastClock()->isRunning());
    full.lastItem()->setShown(true);
    QVERIFY(full.lastClock()->isRunning());
}

// menuAboutToShow is sent even with no menu set, since its listener may supply one at that moment.
// When none appears, clicked follows at once and nothing pops up.
void StripPresenterTest::clickWithoutMenuStillSignals()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    SignalLog log(strip);
    shell.lastItem()->click();
    QCOMPARE(log.names, QStringList({"menuAboutToShow", "clicked"}));
    QCOMPARE(shell.menuPopUps(), 0);
}

void StripPresenterTest::clickOpensMenuAndChoiceComesBeforeClicked()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    SignalLog log(strip);
    // Like App: the menu is rebuilt each time it is about to show.
    connect(&strip, &BarPresenter::menuAboutToShow, &strip, [&] { strip.setMenu(smallMenu()); });
    // click() returns while the menu is still open, so the test can inspect it and send keys to
    // it.
    shell.lastItem()->click();
    QVERIFY(strip.isMenuOpen());
    QCOMPARE(shell.menuPopUps(), 1);
    QMenu* menu = shell.lastMenu();
    QVERIFY(menu && menu->isVisible());
    // Below the strip's bottom-left, moved left as far as the screen's right edge asks.
    QCOMPARE(shell.lastMenuPos(), QPointF(std::min(1280.0 - 108, 1280.0 - menu->sizeHint().width()), 24));
    // Once for the click, once more as the menu itself opens.
    QCOMPARE(log.names, QStringList({"menuAboutToShow", "menuAboutToShow"}));

    // The user picks "Quit sonarglow" with the keyboard, as QMenu really activates entries.
    menu->setActiveAction(menu->actions().at(2));
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!strip.isMenuOpen(), 30000);
    QCOMPARE(log.names, QStringList({"menuAboutToShow", "menuAboutToShow", "menuActionTriggered:quit",
                                     "clicked"}));
}

// A menu replaced while it is on screen must stay alive until it closes, or the user would lose it
// in mid-choice. It is deleted after closing, and the replacement waits for the next click.
void StripPresenterTest::openMenuSurvivesReplacement()
{
    FakeShell shell;
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    strip.setMenu(smallMenu());
    shell.lastItem()->click();
    QPointer<QMenu> shown = shell.lastMenu();
    QVERIFY(shown);
    strip.setMenu(smallMenu());
    strip.setMenu(smallMenu());
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    // A second click while it is open closes it and pops up no other.
    QSignalSpy clicked(&strip, &BarPresenter::clicked);
    shell.lastItem()->click();
    QCOMPARE(shell.menuPopUps(), 1);
    QVERIFY(shown);
    QVERIFY(!shown->isVisible());
    // wait() counts just the signals that arrive while it runs, so clicked has to come later from
    // the event loop, not from within the click() above.
    QVERIFY(clicked.wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(shown.isNull(), 30000);
    // The next click shows the newest menu.
    shell.lastItem()->click();
    QVERIFY(shell.lastMenu() && shell.lastMenu() != shown);
    // Hiding the menu stands for the user dismissing it. Waiting for clicked lets the closing
    // finish before the presenter and the shell are destroyed.
    shell.lastMenu()->hide();
    QVERIFY(clicked.wait(30000));
}

// anchorSet separates two cases that an empty optional alone could not: an item that was given no
// anchor, whose menu hangs from the strip, and an item that says it knows no point, whose menu
// opens at the pointer.
void StripPresenterTest::menuOpensAtTheItemsAnchor_data()
{
    QTest::addColumn<bool>("anchorSet");
    QTest::addColumn<std::optional<QPointF>>("anchor");
    QTest::addColumn<QPointF>("opensAt");
    QTest::addColumn<bool>("above");

    QTest::newRow("a strip: below its bottom-left")
        << false << std::optional<QPointF>() << QPointF(1280 - 108, 24) << false;
    QTest::newRow("a tray's point in a bottom panel: above it")
        << true << std::optional<QPointF>(QPointF(1200, 790)) << QPointF(1200, 790) << true;
    QTest::newRow("a tray's point in a top panel: below it")
        << true << std::optional<QPointF>(QPointF(900, 20)) << QPointF(900, 20) << false;
    QTest::newRow("no point: at the pointer") << true << std::optional<QPointF>() << QPointF(640, 300) << false;
}

void StripPresenterTest::menuOpensAtTheItemsAnchor()
{
    QFETCH(bool, anchorSet);
    QFETCH(std::optional<QPointF>, anchor);
    QFETCH(QPointF, opensAt);
    QFETCH(bool, above);

    FakeShell shell;
    shell.setPointer(QPointF(640, 300));
    StripPresenter strip(shell);
    QVERIFY(strip.install());
    strip.setMenu(smallMenu());
    if (anchorSet)
        shell.lastItem()->setMenuAnchor(anchor);
    shell.lastItem()->click();
    QCOMPARE(shell.menuPopUps(), 1);
    // The menu hangs from the point, or stands on it, inside the 1280 x 800 screen.
    const QSizeF size = shell.lastMenu()->sizeHint();
    // For a menu of 150 x 70, the anchor (1200, 790) gives x = min(1200, 1130) = 1130 and,
    // standing on the point, y = 790 - 70 = 720.
    QCOMPARE(shell.lastMenuPos(), QPointF(std::min(opensAt.x(), 1280.0 - size.width()),
                                          above ? opensAt.y() - size.height() : opensAt.y()));
    QSignalSpy clicked(&strip, &BarPresenter::clicked);
    shell.lastMenu()->hide();
    QVERIFY(clicked.wait(30000));
}

void StripPresenterTest::menuPlacementInsideTheScreen_data()
{
    QTest::addColumn<QList<ShellScreen>>("screens");
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QPointF>("corner");

    // Without a second argument the work area is empty, and the whole frame then bounds the menu.
    const auto screen = [](const QRectF& frame, const QRectF& workArea = {}) {
        ShellScreen described;
        described.frame = frame;
        described.workArea = workArea;
        return described;
    };
    const QList<ShellScreen> one{screen(QRectF(0, 0, 1280, 800))};
    const QList<ShellScreen> two{screen(QRectF(0, 0, 1280, 800)), screen(QRectF(1280, 0, 1920, 1080))};
    // A 30-point panel at the bottom, and one at the top.
    const QList<ShellScreen> bottomPanel{screen(QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 770))};
    const QList<ShellScreen> topPanel{screen(QRectF(0, 0, 1280, 800), QRectF(0, 30, 1280, 770))};
    const QSizeF menu(150, 200);
    QTest::newRow("room below: at the anchor") << one << QPointF(600, 300) << menu << QPointF(600, 300);
    // 600 + 200 = 800 ends exactly on the screen's edge and still counts as room. The row with y
    // 601 is its counterpart: 801 does not fit, so the menu goes above, to 601 - 200 = 401.
    QTest::newRow("just room below") << one << QPointF(600, 600) << menu << QPointF(600, 600);
    QTest::newRow("a strip's corner at the right end: moved left")
        << one << QPointF(1172, 24) << menu << QPointF(1130, 24);
    QTest::newRow("an icon's top-left in a bottom panel: above it")
        << one << QPointF(1200, 776) << menu << QPointF(1130, 576);
    // The work area ends at 770, so the menu's bottom is held there and y is 770 - 200 = 570.
    // Standing on the point itself would give 590 and cover part of the panel.
    QTest::newRow("a host's point inside a bottom panel: on the panel's top edge")
        << bottomPanel << QPointF(1065, 790) << menu << QPointF(1065, 570);
    QTest::newRow("an icon's top-left on the bottom panel's edge: above it")
        << bottomPanel << QPointF(1065, 770) << menu << QPointF(1065, 570);
    // A point above the work area is not pushed down to 30: the menu has room below and stays at
    // the point.
    QTest::newRow("a host's point inside a top panel: below it")
        << topPanel << QPointF(1065, 12) << menu << QPointF(1065, 12);
    QTest::newRow("a point a pixel short of room below: above it")
        << one << QPointF(600, 601) << menu << QPointF(600, 401);
    // Below, 400 + 700 passes 800; above, 400 - 700 is negative. The top edge wins, so that the
    // first entries can be reached.
    QTest::newRow("no room above or below: from the screen's top")
        << one << QPointF(600, 400) << QSizeF(150, 700) << QPointF(600, 0);
    QTest::newRow("taller than the screen: from its top") << one << QPointF(600, 400) << QSizeF(150, 900) << QPointF(600, 0);
    QTest::newRow("wider than the screen: from its left") << one << QPointF(600, 300) << QSizeF(1400, 200) << QPointF(0, 300);
    // The second screen ends at x 1280 + 1920 = 3200 and y 1080, which gives 3200 - 150 = 3050 and
    // 1070 - 200 = 870. Limits taken from the first screen would pull the menu onto the wrong
    // display.
    QTest::newRow("the second screen's bottom right")
        << two << QPointF(3190, 1070) << menu << QPointF(3050, 870);
    QTest::newRow("off every screen: inside the first") << two << QPointF(-50, 790) << menu << QPointF(0, 590);
    QTest::newRow("no screen: at the anchor") << QList<ShellScreen>() << QPointF(1200, 790) << menu << QPointF(1200, 790);
}

void StripPresenterTest::menuPlacementInsideTheScreen()
{
    QFETCH(QList<ShellScreen>, screens);
    QFETCH(QPointF, anchor);
    QFETCH(QSizeF, size);
    QFETCH(QPointF, corner);
    QCOMPARE(MenuHolder::placement(anchor, size, screens), corner);
}

// Unlike a width, a menu set before install() is not kept for later, so the click behaves as if
// there were no menu. The owner has to set it after install(), or when menuAboutToShow arrives.
void StripPresenterTest::setMenuBeforeInstallIsIgnored()
{
    FakeShell shell;
    StripPresenter strip(shell);
    strip.setMenu(smallMenu());
    QVERIFY(strip.install());
    SignalLog log(strip);
    shell.lastItem()->click();
    QCOMPARE(shell.menuPopUps(), 0);
    QCOMPARE(log.names, QStringList({"menuAboutToShow", "clicked"}));
}

// Supplies main() with the application object that the QMenu cases need. The include after it
// brings in the moc code for the Q_OBJECT class, which has to be in this file because the class is
// declared here.
QTEST_MAIN(StripPresenterTest)
#include "tst_strippresenter.moc"
