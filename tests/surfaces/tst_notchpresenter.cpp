/*
 * Tests how NotchPresenter measures the notch, sizes and places its panel, and reacts to pointer,
 * menu, screen and clock events. A FakeShell supplies the screens, pointer, panel and clock; a
 * test sets these up, calls the presenter or fires an event on the fake panel, then reads back
 * what the shell recorded. Most panel behaviour needs install() first, and install() needs a
 * housing on a screen or the fake notch. The fake notch is a static switch shared by all
 * presenters, so it is reset after each test.
 */
#include "platform/testing/FakeShell.h"
#include "surfaces/NotchPresenter.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace sonarglow;

// Lets a ShellScreen travel in a QVariant, which the test table needs to store it as a column and
// fetch it again.
Q_DECLARE_METATYPE(sonarglow::ShellScreen)

namespace {
// Only the inset and the two areas differ from the plain screen, so the frame that geometryTable()
// compares stays that of a plain display.
ShellScreen screenWithAreas(double inset, const QRectF& left, const QRectF& right)
{
    ShellScreen screen = FakeShell::plainScreen(2.0);
    screen.safeAreaTop = inset;
    screen.auxiliaryTopLeft = left;
    screen.auxiliaryTopRight = right;
    return screen;
}

QImage stripImage(double widthPt, double heightPt, double ratio)
{
    // Pixels are points times the ratio: 157 x 16 pt at ratio 2 gives 314 x 32. The image's own
    // device pixel ratio stays 1, so nothing in the image itself tells its size in points.
    QImage image(int(widthPt * ratio), int(heightPt * ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}
} // namespace

// Wherever a test builds a presenter, its shell is declared first and so is destroyed last; keep
// that order, since the presenter is constructed on the shell.
class NotchPresenterTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row, also after a failed one, so
    // a row that turns the fake notch on cannot make the next one pass.
    void cleanup() { NotchPresenter::setFakeNotch(false); }
    void geometryTable_data();
    void geometryTable();
    void sizesPerState_data();
    void sizesPerState();
    void availableWidth_data();
    void availableWidth();
    void installNeedsAHousing();
    void heightFollowsTheState();
    void hoverExpandsAndTheWatchCollapses();
    void setExpandedAnimatesOnce();
    void tabHiddenWhileExpandedWaitsForTheCollapse();
    void stripPlacement_data();
    void stripPlacement();
    void hidesAndShowsWithTheHousing();
    void rightPressOpensTheMenuFromTheBottomCentre();
    void leftPressClicks();
    void defaultsOfThePanel();
    void clockClampsLikeTheStrip();
};

void NotchPresenterTest::geometryTable_data()
{
    QTest::addColumn<ShellScreen>("screen");
    QTest::addColumn<bool>("fake");
    QTest::addColumn<bool>("available");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    QTest::newRow("housing") << FakeShell::housingScreen(200, 32) << false << true << 200.0 << 32.0;
    QTest::newRow("housing wins over the fake") << FakeShell::housingScreen(180, 38) << true << true
                                                << 180.0 << 38.0;
    QTest::newRow("plain display") << FakeShell::plainScreen() << false << false << 0.0 << 0.0;
    QTest::newRow("plain display, fake notch") << FakeShell::plainScreen() << true << true << 185.0
                                               << 32.0;
    // Areas that leave no gap: not available, and the fake notch is not consulted.
    QTest::newRow("no gap, fake on") << screenWithAreas(32, QRectF(0, 0, 640, 32), QRectF(640, 0, 640, 32))
                                     << true << false << 0.0 << 32.0;
    // The notch width is the right area's left edge minus the left area's right edge, here 600 -
    // 700 = -100. It is reported as it is, not clamped to 0; callers have to go by the available
    // flag.
    QTest::newRow("overlapping areas") << screenWithAreas(32, QRectF(0, 0, 700, 32),
                                                          QRectF(600, 0, 680, 32))
                                       << false << false << -100.0 << 32.0;
    // A missing top inset means no housing, so the fake notch applies.
    QTest::newRow("areas without inset, fake on")
        << screenWithAreas(0, QRectF(0, 0, 500, 32), QRectF(700, 0, 580, 32)) << true << true << 185.0
        << 32.0;
}

void NotchPresenterTest::geometryTable()
{
    QFETCH(ShellScreen, screen);
    QFETCH(bool, fake);
    QFETCH(bool, available);
    QFETCH(double, width);
    QFETCH(double, height);
    const NotchGeometry geometry = NotchGeometry::measure({screen}, fake);
    QCOMPARE(geometry.available, available);
    QCOMPARE(geometry.notchWidth, width);
    QCOMPARE(geometry.notchHeight, height);
    QCOMPARE(geometry.screenFrame, screen.frame);

    FakeShell shell;
    // The same screen and flag now go in through the shell and the static switch, so isAvailable()
    // has to agree with the direct measurement.
    shell.setScreens({screen});
    NotchPresenter::setFakeNotch(fake);
    QCOMPARE(NotchPresenter::isAvailable(shell), available);
    // With no screen at all even the fake notch has nowhere to hang.
    QVERIFY(!NotchGeometry::measure({}, true).available);
}

void NotchPresenterTest::sizesPerState_data()
{
    QTest::addColumn<bool>("tab");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<bool>("stripHidden");
    // Fake notch 185 x 32 on a 1280-wide display: centred, hanging from the top edge.
    QTest::newRow("tab") << true << false << QRectF((1280 - 185) / 2.0, 0, 185, 52) << false;
    // With the tab off only the 32 pt of the notch itself remain, which leaves no room for a
    // strip, so it is hidden.
    QTest::newRow("collapsed") << false << false << QRectF((1280 - 185) / 2.0, 0, 185, 32) << true;
    // Expanding adds 192 pt to the width (185 + 192 = 377) and 74 pt below the notch (32 + 74 =
    // 106). The tab setting makes no difference while expanded.
    QTest::newRow("expanded") << true << true << QRectF((1280 - 377) / 2.0, 0, 377, 106) << false;
    QTest::newRow("expanded, tab off") << false << true << QRectF((1280 - 377) / 2.0, 0, 377, 106)
                                       << false;
}

void NotchPresenterTest::sizesPerState()
{
    QFETCH(bool, tab);
    QFETCH(bool, expand);
    QFETCH(QRectF, frame);
    QFETCH(bool, stripHidden);
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    QVERIFY(panel.install());
    // Checked before any state is set: a fresh panel starts collapsed with its tab showing, 32 +
    // 20 = 52 pt high.
    QCOMPARE(shell.lastPanel()->frame(), QRectF((1280 - 185) / 2.0, 0, 185, 52));
    QVERIFY(shell.lastPanel()->isShown());
    panel.setTabVisible(tab);
    panel.setExpanded(expand);
    QCOMPARE(shell.lastPanel()->frame(), frame);
    // The frame the presenter computes and the one the shell received must be the same.
    QCOMPARE(panel.frameForState(), frame);
    QCOMPARE(shell.lastPanel()->isStripHidden(), stripHidden);
}

void NotchPresenterTest::availableWidth_data()
{
    QTest::addColumn<double>("housingWidth");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<double>("width");
    // The strip gets the panel's width less 28 pt: 185 - 28 = 157, and expanded 377 - 28 = 349.
    QTest::newRow("fake, collapsed") << 185.0 << false << 157.0;
    QTest::newRow("fake, expanded") << 185.0 << true << 349.0;
    // 30 - 28 would leave 2 pt, so the lower limit of 16 applies. Expanded, 30 + 192 - 28 = 194 is
    // well above it.
    QTest::newRow("narrow housing") << 30.0 << false << 16.0;
    QTest::newRow("narrow housing, expanded") << 30.0 << true << 194.0;
}

void NotchPresenterTest::availableWidth()
{
    QFETCH(double, housingWidth);
    QFETCH(bool, expand);
    QFETCH(double, width);
    FakeShell shell;
    // An exact comparison is fine here, as the value comes unchanged from the table. 185 is the
    // fake notch's width; any other width needs a screen with a housing.
    if (housingWidth == 185.0)
        NotchPresenter::setFakeNotch(true);
    else
        shell.setScreens({FakeShell::housingScreen(housingWidth, 32)});
    NotchPresenter panel(shell);
    QVERIFY(panel.install());
    panel.setExpanded(expand);
    QCOMPARE(panel.availableWidthPt(), width);
}

void NotchPresenterTest::installNeedsAHousing()
{
    FakeShell shell;
    NotchPresenter panel(shell);
    QVERIFY(!NotchPresenter::isAvailable(shell));
    QVERIFY(!panel.install());
    QCOMPARE(shell.panelsCreated(), 0);
    QVERIFY(!panel.isVisibleOnScreen());

    NotchPresenter::setFakeNotch(true);
    // Now there is a notch but the shell gives no panel. install() fails again, and the same
    // presenter can still be installed later.
    shell.setPanelsAvailable(false);
    QVERIFY(!panel.install());
    shell.setPanelsAvailable(true);
    // Has to stand before the call that prints it; the test fails if the message never comes.
    QTest::ignoreMessage(QtInfoMsg, "sonarglow: notch panel installed (185 x 32 pt notch)");
    QVERIFY(panel.install());
    // A second install() reports success but must not create another panel, hence the count of 1
    // below.
    QVERIFY(panel.install());
    QCOMPARE(shell.panelsCreated(), 1);
    QVERIFY(panel.isVisibleOnScreen());
}

void NotchPresenterTest::heightFollowsTheState()
{
    FakeShell shell;
    shell.setScreens({FakeShell::housingScreen(200, 38)});
    NotchPresenter panel(shell);
    // This is the height for the strip, not the window: 20 pt in the tab, 54 expanded. It is known
    // before install() and does not depend on the housing, here 38 pt high instead of 32.
    QCOMPARE(panel.heightPt(), 20.0);
    QVERIFY(panel.install());
    QCOMPARE(panel.heightPt(), 20.0);
    panel.setExpanded(true);
    QCOMPARE(panel.heightPt(), 54.0);
    panel.setExpanded(false);
    QCOMPARE(panel.heightPt(), 20.0);
}

void NotchPresenterTest::hoverExpandsAndTheWatchCollapses()
{
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    QVERIFY(panel.install());
    // Attached after install(), so the counts below cover only growing and shrinking.
    QSignalSpy geometry(&panel, &BarPresenter::geometryChanged);

    // Entering outside the zone changes nothing.
    shell.setPointer(QPointF(100, 100));
    // The enter event alone is not enough; the presenter checks where the pointer is, and (100,
    // 100) is outside the tab.
    shell.lastPanel()->enter();
    QVERIFY(!panel.isExpanded());
    QCOMPARE(geometry.count(), 0);

    // Inside the tab: grows, animated over 0.22 s, watched.
    shell.setPointer(QPointF(640, 45));
    // The tab spans x 547.5 to 732.5 and y 0 to 52, so (640, 45) lies inside.
    shell.lastPanel()->enter();
    QVERIFY(panel.isExpanded());
    QCOMPARE(shell.lastPanel()->lastDurationMs(), 220);
    QCOMPARE(shell.lastPanel()->frame(), QRectF((1280 - 377) / 2.0, 0, 377, 106));
    QVERIFY(panel.isHoverWatchRunning());
    QCOMPARE(geometry.count(), 1);

    // Within the expanded zone but outside the tab: stays expanded.
    shell.setPointer(QPointF(460, 100));
    // The expanded panel spans x 451.5 to 828.5 and y 0 to 106, so (460, 100) is still within it
    // although the tab would not reach there. An exit event must not collapse it.
    shell.lastPanel()->exit();
    QVERIFY(panel.isExpanded());

    // The pointer leaves without an exit event: the watch collapses the panel.
    shell.setPointer(QPointF(640, 300));
    // Nothing is sent to the panel here, so only the running hover watch can notice the move. The
    // long limit merely allows for a slow machine; the wait ends as soon as the panel collapses.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isExpanded(), 30000);
    QCOMPARE(shell.lastPanel()->lastDurationMs(), 160);
    QCOMPARE(shell.lastPanel()->frame(), QRectF((1280 - 185) / 2.0, 0, 185, 52));
    QVERIFY(!panel.isHoverWatchRunning());
    QCOMPARE(geometry.count(), 2);
}

void NotchPresenterTest::setExpandedAnimatesOnce()
{
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    // Before install() there is no panel to grow, so the call has no effect on the state.
    panel.setExpanded(true);
    QVERIFY(!panel.isExpanded());
    QVERIFY(panel.install());
    // Counted from here because install() may place the frame itself. The second of the two equal
    // calls must not start the animation again.
    const int before = shell.lastPanel()->frameChanges();
    panel.setExpanded(true);
    panel.setExpanded(true);
    QCOMPARE(shell.lastPanel()->frameChanges() - before, 1);
    // The watch also runs when the panel was expanded by a call instead of by the pointer, so it
    // can collapse later.
    QVERIFY(panel.isHoverWatchRunning());
}

void NotchPresenterTest::tabHiddenWhileExpandedWaitsForTheCollapse()
{
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    QVERIFY(panel.install());
    panel.setExpanded(true);
    const QRectF expandedFrame = shell.lastPanel()->frame();
    const int changes = shell.lastPanel()->frameChanges();
    panel.setTabVisible(false);
    // Hiding the tab is remembered but moves nothing while expanded. The collapse then goes to 32
    // pt instead of the tab's 52.
    QCOMPARE(shell.lastPanel()->frameChanges(), changes);
    QCOMPARE(shell.lastPanel()->frame(), expandedFrame);
    panel.setExpanded(false);
    QCOMPARE(shell.lastPanel()->frame(), QRectF((1280 - 185) / 2.0, 0, 185, 32));
    QVERIFY(shell.lastPanel()->isStripHidden());

    // Shown again at once, not animated, while collapsed.
    panel.setTabVisible(true);
    QCOMPARE(shell.lastPanel()->lastDurationMs(), 0);
    QCOMPARE(shell.lastPanel()->frame().height(), 52.0);
    QVERIFY(!shell.lastPanel()->isStripHidden());
}

void NotchPresenterTest::stripPlacement_data()
{
    QTest::addColumn<bool>("expand");
    QTest::addColumn<double>("stripWidth");
    QTest::addColumn<double>("stripHeight");
    QTest::addColumn<double>("gapBelow");
    // The strip is centred in the space below the notch. The tab has 52 - 32 = 20 pt, so a 16 pt
    // strip leaves (20 - 16) / 2 = 2 below it and a 20 pt strip leaves 0.
    QTest::newRow("tab, 16 pt strip") << false << 157.0 << 16.0 << 2.0;
    QTest::newRow("tab, 20 pt strip") << false << 120.0 << 20.0 << 0.0;
    // Here the space is 106 - 32 = 74 pt, and (74 - 54) / 2 = 10.
    QTest::newRow("expanded") << true << 349.0 << 54.0 << 10.0;
}

void NotchPresenterTest::stripPlacement()
{
    QFETCH(bool, expand);
    QFETCH(double, stripWidth);
    QFETCH(double, stripHeight);
    QFETCH(double, gapBelow);
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    QVERIFY(panel.install());
    panel.setExpanded(expand);
    const double ratio = shell.lastPanel()->devicePixelRatio();
    QImage image = stripImage(stripWidth, stripHeight, ratio);
    panel.present(image);
    const QRectF window = shell.lastPanel()->frame();
    const QRectF strip = shell.lastPanel()->stripRect();
    QCOMPARE(strip.size(), QSizeF(stripWidth, stripHeight));
    QCOMPARE(window.height() - strip.bottom(), gapBelow);
    QCOMPARE(strip.center().x(), window.width() / 2.0);
    // Compares addresses, not pixels: the panel must show the very buffer that was handed in,
    // without a copy.
    QCOMPARE(shell.lastPanel()->stripContents().constBits(), image.constBits());

    // Two slots, as the strip: the first of three images is released.
    QImage b = stripImage(stripWidth, stripHeight, ratio), c = stripImage(stripWidth, stripHeight, ratio);
    panel.present(b);
    panel.present(c);
    // isDetached() is true once no other QImage shares the buffer. After c arrives the presenter
    // holds b and c, so the caller may draw into the first image again without a deep copy.
    QVERIFY(image.isDetached());
    QVERIFY(!b.isDetached());
}

void NotchPresenterTest::hidesAndShowsWithTheHousing()
{
    FakeShell shell;
    shell.setScreens({FakeShell::housingScreen(200, 32)});
    NotchPresenter panel(shell);
    QVERIFY(panel.install());
    QSignalSpy configuration(&panel, &BarPresenter::screenConfigurationChanged);
    QSignalSpy geometry(&panel, &BarPresenter::geometryChanged);

    // The housing display goes: the change only measures and signals...
    shell.setScreens({FakeShell::plainScreen()});
    shell.changeScreens();
    QCOMPARE(configuration.count(), 1);
    QCOMPARE(geometry.count(), 1);
    QVERIFY(shell.lastPanel()->isShown());
    // The presenter already knows there is no housing, although the window is still shown until
    // applyFrame().
    QVERIFY(!panel.isVisibleOnScreen());
    // ...and the next placement hides the window, without a signal.
    panel.applyFrame(false);
    QVERIFY(!shell.lastPanel()->isShown());
    QVERIFY(shell.lastPanel()->isStripHidden());
    QVERIFY(panel.isHidden());
    QCOMPARE(geometry.count(), 1);

    shell.setScreens({FakeShell::housingScreen(200, 32)});
    shell.changeScreens();
    panel.applyFrame(false);
    QVERIFY(shell.lastPanel()->isShown());
    QVERIFY(!panel.isHidden());
    QVERIFY(!shell.lastPanel()->isStripHidden());
    // Back on the housing display, which is 1512 pt wide: the panel's left edge is at (1512 - 200)
    // / 2 = 656.
    QCOMPARE(shell.lastPanel()->frame(), QRectF((1512 - 200) / 2.0, 0, 200, 52));
}

void NotchPresenterTest::rightPressOpensTheMenuFromTheBottomCentre()
{
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    // The panel keeps a menu even before it is installed.
    panel.setMenu({MenuItem::action("Quit sonarglow", "quit")});
    QVERIFY(panel.install());
    QSignalSpy about(&panel, &BarPresenter::menuAboutToShow);
    QSignalSpy chosen(&panel, &BarPresenter::menuActionTriggered);
    shell.lastPanel()->pressRight();
    QCOMPARE(about.count(), 1);
    QCOMPARE(shell.menuPopUps(), 1);
    // The middle of the tab's bottom edge: 1280 / 2 across and 52 down, whatever the position of
    // the press.
    QCOMPARE(shell.lastMenuPos(), QPointF(640, 52));
    QVERIFY(panel.isMenuOpen());
    QMenu* menu = shell.lastMenu();
    // Chooses the entry by keyboard, so the menu's real trigger path runs and the action's id
    // "quit" arrives in the signal.
    menu->setActiveAction(menu->actions().first());
    QTest::keyClick(menu, Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toString(), QStringLiteral("quit"));
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isMenuOpen(), 30000);

    FakeShell bare;
    NotchPresenter empty(bare);
    // Works without further setup because the fake notch is still on for every shell. With no menu
    // set, the signal is still sent but nothing pops up.
    QVERIFY(empty.install());
    QSignalSpy emptyAbout(&empty, &BarPresenter::menuAboutToShow);
    bare.lastPanel()->pressRight();
    QCOMPARE(emptyAbout.count(), 1);
    QCOMPARE(bare.menuPopUps(), 0);
}

void NotchPresenterTest::leftPressClicks()
{
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    QVERIFY(panel.install());
    QSignalSpy clicked(&panel, &BarPresenter::clicked);
    shell.lastPanel()->pressLeft();
    QCOMPARE(clicked.count(), 1);
}

void NotchPresenterTest::defaultsOfThePanel()
{
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    // Before install() there is no panel to ask, and the ratio is 2; afterwards it is the panel's
    // own, as compared further down.
    QCOMPARE(panel.devicePixelRatio(), 2.0);
    QVERIFY(panel.install());
    QVERIFY(!panel.prefersCompact());
    QVERIFY(!panel.isObscured());
    QVERIFY(panel.isTabVisible());
    // The panel is black round the housing; it draws the look at its own width, not in a square.
    QCOMPARE(panel.backgroundColour(), std::optional(QColor(Qt::black)));
    QCOMPARE(panel.cellSizePt(), 0.0);
    // A width set from outside is ignored, since the notch decides how wide the panel is.
    panel.setWidthPt(500);
    QCOMPARE(shell.lastPanel()->frame().width(), 185.0);
    QCOMPARE(panel.devicePixelRatio(), shell.lastPanel()->devicePixelRatio());
    // A QPointer turns null when its object is destroyed, which shows that remove() really deletes
    // the panel. The second remove() must find nothing left to do.
    QPointer<FakeShell::Panel> window = shell.lastPanel();
    panel.remove();
    panel.remove();
    QVERIFY(window.isNull());
}

void NotchPresenterTest::clockClampsLikeTheStrip()
{
    FakeShell shell;
    NotchPresenter::setFakeNotch(true);
    NotchPresenter panel(shell);
    // Without a panel the clock does not start, and the request is not kept for later; it has to
    // be made again after install().
    panel.startClock();
    QVERIFY(!panel.isClockRunning());
    QVERIFY(panel.install());
    panel.startClock();
    QVERIFY(panel.isClockRunning());
    // Setting 60 leaves the running clock alone, so it still counts one start. Setting 5 is raised
    // to the minimum of 15 and starts the clock a second time at the new rate.
    panel.setPreferredFps(60);
    QCOMPARE(shell.lastClock()->starts(), 1);
    panel.setPreferredFps(5);
    QCOMPARE(panel.preferredFps(), 15);
    QCOMPARE(shell.lastClock()->starts(), 2);
    QCOMPARE(shell.lastClock()->rate(), 15);
    QSignalSpy due(&panel, &BarPresenter::frameDue);
    // Each tick of the shell's clock is passed on as one frameDue signal.
    shell.lastClock()->fire();
    QCOMPARE(due.count(), 1);

    // No clock: silently stays stopped.
    FakeShell noClock;
    noClock.setClocksAvailable(false);
    NotchPresenter quiet(noClock);
    QVERIFY(quiet.install());
    // From here to the end of this test any warning is a failure, which is what checks the word
    // "silently". It is set after install(), so warnings from there do not count.
    QTest::failOnWarning(QRegularExpression(".*"));
    quiet.startClock();
    QVERIFY(!quiet.isClockRunning());
}

// The application object this creates is needed for the QMenu in the menu test.
QTEST_MAIN(NotchPresenterTest)
#include "tst_notchpresenter.moc"
