// Which surfaces the controller shows: the review's decision table, the debounce of display changes,
// the strip's reachability check and the retiring of surfaces, over a fake shell.
#include "app/App.h"

#include "platform/testing/FakeShell.h"
#include "surfaces/NotchPresenter.h"
#include "visualisers/AdaptiveAccent.h"
#include "visualisers/GpuContext.h"
#include "visualisers/Palette.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace sonarglow {

namespace {
// A Qt message handler is a plain function without a context argument, so the target list and the
// handler to forward to live at file scope. The list pointer is null while no LogCapture exists.
QStringList* capturedLines = nullptr;
QtMessageHandler previousHandler = nullptr;

// Stores the program's own lines and passes each message on, so QTest's ignoreMessage() and
// failOnWarning() still see it. It calls previousHandler unchecked and must therefore be installed
// through LogCapture.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (capturedLines && message.startsWith(QLatin1String("sonarglow: ")))
        capturedLines->append(message);
    previousHandler(type, context, message);
}

// The "sonarglow: " lines logged while it lives.
struct LogCapture {
    // Two captures must not overlap: the second would record captureMessage as its own previous
    // handler, and forwarding would then recurse without end.
    LogCapture()
    {
        capturedLines = &lines;
        previousHandler = qInstallMessageHandler(captureMessage);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previousHandler);
        capturedLines = nullptr;
    }
    QStringList lines;
};

// A surface state before a review.
enum class Present { None, Strip, Panel, Both };
} // namespace

// Each test drives a real App over one shared FakeShell, which plays the desktop: screens, status
// items, panels, menus and clocks. init() resets that shell, startedWith() brings a controller
// into a known state, and the tests then change the notch, the settings or the shell and look at
// m_surfaces directly. Reviews are either called outright or reached through the timers, in which
// case the test has to let the event loop run.
class TestApp : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;
    // Owned here, while Shell is handed a bare pointer. cleanupTestCase() clears that pointer
    // before the fake is destroyed with this object.
    std::unique_ptr<FakeShell> m_shell;

    // A started controller whose surfaces are exactly `present`; the notch is then made available or not.
    std::unique_ptr<App> startedWith(Present present, bool windowed = false)
    {
        App::Options options;
        options.fakeAudio = true;
        options.windowed = windowed;
        options.fakeNotch = present == Present::Panel;
        // With status items unavailable, start() cannot install a strip, which is how the None
        // state comes about.
        m_shell->setStatusItemsAvailable(present != Present::None);
        auto app = std::make_unique<App>(options, nullptr);
        app->settings().setUseNotchPanel(true);
        // Lives until this function returns, so it has ended before a caller creates its own
        // LogCapture.
        LogCapture quiet;
        app->start();
        if (present == Present::Both) {
            NotchPresenter::setFakeNotch(true);
            // start() has installed the strip in this case; the panel is added by hand beside it,
            // a pair that the reviews under test are expected to reduce to one.
            app->addSurface(std::make_unique<NotchPresenter>(app.get()), true);
        }
        // Switched back on so that a review can install a strip even when the controller started
        // with nothing.
        m_shell->setStatusItemsAvailable(true);
        // Stops the check that start() may have scheduled. A timer found active later was thus
        // started by the review under test. The timer may not exist, hence the guard.
        if (app->m_surfaces.barCheckTimer())
            app->m_surfaces.barCheckTimer()->stop();
        return app;
    }

    // Reduces the state to one comparable string: "none", "strip", "panel" or "strip+panel".
    // Retired surfaces do not show up here and are counted separately.
    static QString surfacesOf(const App& app)
    {
        QStringList names;
        if (app.m_surfaces.barSurface())
            names << "strip";
        if (app.m_surfaces.notchSurface())
            names << "panel";
        return names.isEmpty() ? QStringLiteral("none") : names.join('+');
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set before the first App is created, so that settings land in the temporary directory
        // and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_shell = std::make_unique<FakeShell>();
        Shell::setInstance(m_shell.get());
    }
    void init()
    {
        // The availability of status items is not reset here. startedWith() leaves it on, and a
        // test that turns it off has to turn it on again, because tests that build an App
        // themselves rely on it.
        m_shell->setScreens({FakeShell::plainScreen()});
        m_shell->setNewItemsVisible(true);
        m_shell->setItemFrame(std::nullopt);
        NotchPresenter::setFakeNotch(false);
    }
    void cleanupTestCase()
    {
        Shell::setInstance(nullptr);
    }

    // First of all, while nothing in this process has asked yet: asking loads the GL driver for the
    // rest of the run, so only a menu that really pops up asks whether the GPU looks can draw.
    void theFirstMenuAsksForTheGpuLooks()
    {
        int probes = 0;
        // Counts the requests and hands back a null device, so the question is answered without
        // creating one.
        GpuContext::setFactory([&probes] {
            ++probes;
            return std::shared_ptr<QRhi>();
        });
        auto app = startedWith(Present::Strip);
        app->refreshMenu();
        // Building the menu model must not probe; the click below, which pops the menu up, brings
        // the count to exactly one.
        QCOMPARE(probes, 0);
        m_shell->lastItem()->click();
        QCOMPARE(probes, 1);
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // The factory above holds a reference to the local counter, so it has to be replaced
        // before the function returns.
        GpuContext::setFactory({});
    }

    // The rows follow one rule. Outside windowed mode the panel is expected when the notch is
    // available and is either preferred or needed because the strip is obscured; otherwise the
    // strip is. A line is logged when the set of surfaces changes, and a reachability check is due
    // for a strip not marked obscured.
    void reviewTable_data()
    {
        QTest::addColumn<bool>("windowed");
        QTest::addColumn<bool>("notch");    // the notch is available
        QTest::addColumn<bool>("wantPanel"); // the notch-panel preference
        QTest::addColumn<bool>("obscured");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("retired");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("check");

        const int none = int(Present::None), strip = int(Present::Strip), panel = int(Present::Panel),
                  both = int(Present::Both);
        const QString inBar = "sonarglow: drawing in the status item";
        const QString inNotch = "sonarglow: drawing in the notch panel";
        QTest::newRow("windowed: nothing") << true << true << true << false << none << "none" << 0 << ""
                                           << false;
        QTest::newRow("strip stands, check again") << false << false << true << false << strip << "strip" << 0
                                                   << "" << true;
        QTest::newRow("strip stands, notch pref off") << false << true << false << false << strip << "strip"
                                                      << 0 << "" << true;
        QTest::newRow("strip stands, obscured, no notch") << false << false << false << true << strip
                                                          << "strip" << 0 << "" << false;
        QTest::newRow("nothing yet, strip made") << false << false << false << false << none << "strip" << 0
                                                 << inBar << true;
        QTest::newRow("panel retired for the strip") << false << false << true << false << panel << "strip"
                                                     << 1 << inBar << true;
        // One retirement means the strip that was there is kept, yet the line is expected, since
        // the set of surfaces has changed.
        QTest::newRow("both: panel retired") << false << true << false << false << both << "strip" << 1
                                             << inBar << true;
        QTest::newRow("obscured strip made anew, no check") << false << false << true << true << none
                                                            << "strip" << 0 << inBar << false;
        QTest::newRow("panel stands") << false << true << true << false << panel << "panel" << 0 << ""
                                      << false;
        QTest::newRow("panel made, strip retired") << false << true << true << false << strip << "panel" << 1
                                                   << inNotch << false;
        // The preference is off in this row: the obscured strip alone is reason enough to move to
        // the panel.
        QTest::newRow("obscured strip gives way") << false << true << false << true << strip << "panel" << 1
                                                  << inNotch << false;
        QTest::newRow("both: strip retired") << false << true << true << false << both << "panel" << 1
                                             << inNotch << false;
        QTest::newRow("nothing yet, panel made") << false << true << true << false << none << "panel" << 0
                                                 << inNotch << false;
    }
    void reviewTable()
    {
        QFETCH(bool, windowed);
        QFETCH(bool, notch);
        QFETCH(bool, wantPanel);
        QFETCH(bool, obscured);
        QFETCH(int, before);
        QFETCH(QString, after);
        QFETCH(int, retired);
        QFETCH(QString, line);
        QFETCH(bool, check);

        auto app = startedWith(Present(before), windowed);
        // Applied after the start, because startedWith() sets the notch for its own purposes. The
        // existing surfaces can now disagree with the row, which gives the review something to
        // decide.
        NotchPresenter::setFakeNotch(notch);
        app->settings().setUseNotchPanel(wantPanel);
        app->settings().setNotchAutoHide(true);
        app->m_surfaces.setBarObscured(obscured);

        LogCapture log;
        app->reviewSurfaces();
        QCOMPARE(surfacesOf(*app), after);
        QCOMPARE(int(app->m_surfaces.retiredCount()), retired);
        if (!windowed)
            QCOMPARE(int(app->m_surfaces.all().size()), after == "none" ? 0 : 1);
        // Joining turns the count into part of the comparison: two matching lines would read "a|b"
        // and fail, and no line gives the empty string that the unchanged rows expect.
        QCOMPARE(log.lines.filter("drawing in the").join('|'), line);
        // A timer that was never created counts as inactive.
        QCOMPARE(app->m_surfaces.barCheckTimer() && app->m_surfaces.barCheckTimer()->isActive(), check);
        if (app->m_surfaces.notchSurface()) {
            auto* panel = static_cast<NotchPresenter*>(app->m_surfaces.notchSurface()->presenter.get());
            // The tab is held out even with auto-hide on.
            QVERIFY(panel->isTabVisible());
        }
        // A review that changed something applies the rate and hands out a fresh menu.
        if (!line.isEmpty()) {
            // front() needs at least one surface, which holds because the rows with a line all end
            // with a strip or a panel.
            auto* presenter = app->m_surfaces.all().front()->presenter.get();
            QVERIFY(presenter->isClockRunning());
        }
        // Retired surfaces are destroyed on the next pass of the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(app->m_surfaces.retiredCount() == 0, 30000);
    }

    void nothingInstallableLogsAndKeepsRunning()
    {
        auto app = startedWith(Present::Strip);
        // The strip is removed by hand and status items are then refused. init() has left the
        // notch unavailable too, so the review can make neither surface.
        app->m_surfaces.retireSurface(app->m_surfaces.barSurface());
        m_shell->setStatusItemsAvailable(false);
        LogCapture log;
        app->reviewSurfaces();
        // Compares the complete list, so any other line with the program's prefix would fail the
        // test as well.
        QCOMPARE(log.lines, QStringList{"sonarglow: no surface could be installed"});
        QCOMPARE(surfacesOf(*app), QStringLiteral("none"));
        m_shell->setStatusItemsAvailable(true);
    }

    void displayChangesAreDebouncedIntoOneReview()
    {
        auto app = startedWith(Present::Strip);
        // A notched display arrives: several notifications in a burst.
        NotchPresenter::setFakeNotch(true);
        LogCapture log;
        m_shell->changeScreens();
        m_shell->changeScreens();
        m_shell->changeScreens();
        // Each notification logs its line, but the surfaces stay as they are until the single 250
        // ms timer runs out, so the strip is still in use just below.
        QCOMPARE(log.lines.count("sonarglow: displays changed, reviewing surfaces"), 3);
        QVERIFY(app->m_surfaces.reviewTimer() && app->m_surfaces.reviewTimer()->isActive());
        QCOMPARE(app->m_surfaces.reviewTimer()->interval(), 250);
        QCOMPARE(surfacesOf(*app), QStringLiteral("strip"));
        QTRY_COMPARE_WITH_TIMEOUT(surfacesOf(*app), QStringLiteral("panel"), 30000);
        // Longer than the 250 ms interval, so a second review left pending by the burst would have
        // run before the count is taken.
        QTest::qWait(300);
        QCOMPARE(log.lines.count("sonarglow: drawing in the notch panel"), 1);
        QVERIFY(app->m_surfaces.notchWasAvailable());
    }

    void availabilityChangeClearsTheObscuredFlag()
    {
        auto app = startedWith(Present::Strip);
        QVERIFY(!app->m_surfaces.notchWasAvailable());
        app->m_surfaces.setBarObscured(true);
        app->noteDisplayChange();
        // The notch is as absent as it was at the start, so this notification keeps the flag. The
        // next one sees the availability go from false to true, and the flag is dropped because it
        // described the old arrangement.
        QVERIFY(app->m_surfaces.isBarObscured());
        NotchPresenter::setFakeNotch(true);
        app->noteDisplayChange();
        QVERIFY(!app->m_surfaces.isBarObscured());
        QVERIFY(app->m_surfaces.notchWasAvailable());
    }

    void windowedModeNeverReviews()
    {
        auto app = startedWith(Present::None, true);
        app->m_surfaces.onDisplaysChanged();
        // Expects no timer object at all, which is stricter than finding an inactive one.
        QVERIFY(!app->m_surfaces.reviewTimer());
        QCOMPARE(surfacesOf(*app), QStringLiteral("none"));
    }

    void unreachableStripFallsBackToThePanel()
    {
        // A notched display, the panel preference off, and a strip that lies under the housing.
        m_shell->setScreens({FakeShell::housingScreen(200, 32, 2.0)});
        // Gives the item a fixed place, x 700 to 808, in a bar whose middle is taken up by the
        // housing. Without it the fake has no set frame, as in reachableStripStays().
        m_shell->setItemFrame(QRectF(700, 0, 108, 24));
        App::Options options;
        options.fakeAudio = true;
        // Built directly and not through startedWith(), which stops the reachability check that
        // this test waits for.
        App app(options, nullptr);
        app.settings().setUseNotchPanel(false);
        app.settings().setNotchAutoHide(true);
        QVERIFY(app.start());
        QCOMPARE(surfacesOf(app), QStringLiteral("strip"));
        QVERIFY(app.m_surfaces.barCheckTimer()->isActive());
        QCOMPARE(app.m_surfaces.barCheckTimer()->interval(), 600);
        // Expected messages are registered before the event loop runs, since the check logs them
        // from its timer. A message that does not arrive fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sonarglow: status item at .* overlaps the camera "
                                                              "housing at .*"));
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: the status item cannot be seen or reached; drawing in the "
                                           "notch panel instead, with the tab held out");
        // With the panel preference off, the switch can come about here just through the strip
        // being found unreachable.
        QTRY_COMPARE_WITH_TIMEOUT(surfacesOf(app), QStringLiteral("panel"), 30000);
        QVERIFY(app.m_surfaces.isBarObscured());
        auto* panel = static_cast<NotchPresenter*>(app.m_surfaces.notchSurface()->presenter.get());
        QVERIFY(panel->isTabVisible());
        // At rest with auto-hide on, the tab stays out while the strip is obscured.
        app.setNotchTabVisible(false);
        QVERIFY(panel->isTabVisible());
        // Hiding the tab takes effect when auto-hide is on and the strip is not obscured. The
        // steps below lift the obscured flag first, so the tab goes in, and then turn auto-hide
        // off, so the same request leaves it out.
        app.m_surfaces.setBarObscured(false);
        app.setNotchTabVisible(false);
        QVERIFY(!panel->isTabVisible());
        app.settings().setNotchAutoHide(false);
        app.setNotchTabVisible(false);
        QVERIFY(panel->isTabVisible());
    }

    // On a desktop without a notch, a strip that the check found hidden (its bar was covered, or it was
    // slow to be shown) stays, and once the desktop shows it the menu no longer calls it hidden.
    void hiddenStripShownLaterIsHiddenNoMore()
    {
        m_shell->setNewItemsVisible(false);
        App::Options options;
        options.fakeAudio = true;
        App app(options, nullptr);
        app.settings().setUseNotchPanel(false);
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: the desktop is not showing the status item: its top bar "
                                           "or tray has no room for it");
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: the status item cannot be seen or reached; it shows once "
                                           "the desktop has a place for it");
        QVERIFY(app.start());
        // Affects items created from now on. The strip made by start() stays hidden, so the check
        // still marks it obscured.
        m_shell->setNewItemsVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(app.m_surfaces.isBarObscured(), 30000);
        QCOMPARE(surfacesOf(app), QStringLiteral("strip"));
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: the status item can be seen again");
        // The result is checked right after this call without running the event loop, so the
        // controller has to react to the item's change directly and not at a later check.
        m_shell->lastItem()->setShown(true);
        QVERIFY(!app.m_surfaces.isBarObscured());
        QCOMPARE(surfacesOf(app), QStringLiteral("strip"));
    }

    void reachableStripStays()
    {
        m_shell->setScreens({FakeShell::housingScreen(200, 32, 2.0)});
        App::Options options;
        options.fakeAudio = true;
        App app(options, nullptr);
        app.settings().setUseNotchPanel(false);
        QVERIFY(app.start());
        // From here on any warning fails the test, so a check that wrongly finds the strip hidden
        // is caught by its message too.
        QTest::failOnWarning(QRegularExpression(".*"));
        // An inactive timer shows that the check has run. Without this wait the assertions below
        // would hold simply because nothing had been examined yet.
        QTRY_VERIFY_WITH_TIMEOUT(!app.m_surfaces.barCheckTimer()->isActive(), 30000);
        QCOMPARE(surfacesOf(app), QStringLiteral("strip"));
        QVERIFY(!app.m_surfaces.isBarObscured());
    }

    void retiringWaitsForAnOpenMenu()
    {
        auto app = startedWith(Present::Strip);
        BarPresenter* strip = app->m_surfaces.barSurface()->presenter.get();
        // A QPointer becomes null when its object is destroyed, so the test can watch the strip,
        // its item and its menu without keeping them alive.
        QPointer<BarPresenter> watch = strip;
        QPointer<FakeShell::Item> item = m_shell->lastItem();
        m_shell->lastItem()->click();
        QVERIFY(strip->isMenuOpen());
        QPointer<QMenu> menu = m_shell->lastMenu();
        QVERIFY(menu);

        // The notch arrives and the strip is retired while its menu is open.
        NotchPresenter::setFakeNotch(true);
        app->reviewSurfaces();
        QCOMPARE(surfacesOf(*app), QStringLiteral("panel"));
        // Runs the event loop long enough for a deferred destruction to happen, so that finding
        // the strip alive afterwards means the open menu held it back.
        QTest::qWait(250);
        QVERIFY(watch);
        QVERIFY(menu);
        QCOMPARE(int(app->m_surfaces.retiredCount()), 1);

        // An entry chosen in that menu still reaches the controller; then the strip goes.
        const QString compactBefore = app->settings().compact() ? "on" : "off";
        QAction* compact = nullptr;
        for (QAction* entry : menu->actions()) {
            if (entry->menu()) {
                // The entry sits one level down, so submenus are searched and matched by the
                // identifier in the action's data, which does not depend on the displayed text.
                for (QAction* inner : entry->menu()->actions()) {
                    if (inner->data().toString() == QLatin1String("toggle-compact"))
                        compact = inner;
                }
            }
        }
        QVERIFY(compact);
        // The menu closes before its action fires, so the strip has to outlive the closing for the
        // choice to reach the controller.
        menu->hide();
        compact->trigger();
        QCOMPARE(app->settings().compact() ? "on" : "off", compactBefore == "on" ? "off" : "on");
        QTRY_VERIFY_WITH_TIMEOUT(!watch, 30000);
        // The status item must go together with its strip; one left behind would still occupy the
        // bar.
        QVERIFY(item.isNull());
        QVERIFY(app->m_surfaces.retiredCount() == 0);
    }

    void menuFollowsTheSurfacesInUse()
    {
        auto app = startedWith(Present::Panel);
        app->m_surfaces.setBarObscured(true);
        app->settings().setNotchAutoHide(true);
        const QList<MenuItem> menu = app->buildMenu();
        const auto appearance = std::find_if(menu.begin(), menu.end(),
                                             [](const MenuItem& item) { return item.title == "Appearance"; });
        QVERIFY(appearance != menu.end());
        QStringList notchEntries;
        for (const MenuItem& entry : appearance->children) {
            // Packs identifier, check mark and detail into one string, so a single comparison
            // covers them: a checked entry with the detail "status item hidden" becomes
            // "toggle-notch[x] status item hidden".
            if (entry.id == "toggle-notch" || entry.id == "toggle-auto-hide")
                notchEntries << entry.id + (entry.checked ? "[x]" : "") + (entry.detail.isEmpty() ? "" : " " + entry.detail);
        }
        QCOMPARE(notchEntries, QStringList({"toggle-notch[x] status item hidden", "toggle-auto-hide[x]"}));

        // A right press on the panel asks for a fresh model and pops it up.
        m_shell->lastPanel()->pressRight();
        QVERIFY(m_shell->lastMenu());
        QStringList titles;
        for (QAction* entry : m_shell->lastMenu()->actions())
            titles << entry->text();
        QCOMPARE(titles.first(), QStringLiteral("Source   All system audio"));
        QCOMPARE(titles.last(), QStringLiteral("Quit sonarglow"));
        m_shell->lastMenu()->hide();
        // The presenter may learn of the closing later, so the test waits for it before the
        // controller and its panel are destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!app->m_surfaces.notchSurface()->presenter->isMenuOpen(), 30000);
    }

    // The system is asked whether it saves power only while the half-rate preference is on.
    void frameRateFollowsThePowerProfile_data()
    {
        QTest::addColumn<bool>("halfRatePreference");
        QTest::addColumn<bool>("savingPower");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("queries");
        QTest::newRow("preference on, full power") << true << false << 60 << 1;
        QTest::newRow("preference on, power saver") << true << true << 30 << 1;
        // The system is saving power, yet the full rate and zero queries are expected: the
        // preference is looked at first and makes the question needless.
        QTest::newRow("preference off, power saver") << false << true << 60 << 0;
    }
    void frameRateFollowsThePowerProfile()
    {
        QFETCH(bool, halfRatePreference);
        QFETCH(bool, savingPower);
        QFETCH(int, fps);
        QFETCH(int, queries);
        auto app = startedWith(Present::Strip);
        int asked = 0;
        app->m_surfaces.setLowPowerMode([&] {
            ++asked;
            return savingPower;
        });
        // Writes the stored key directly, before applyFrameRate() reads it. It is removed at the
        // end because the tests share one configuration directory.
        QSettings(QStringLiteral("Quarrytone"), QStringLiteral("sonarglow"))
            .setValue(QStringLiteral("power/halfRateOnBattery"), halfRatePreference);
        app->applyFrameRate();
        QCOMPARE(m_shell->lastClock()->rate(), fps);
        QCOMPARE(asked, queries);
        QSettings(QStringLiteral("Quarrytone"), QStringLiteral("sonarglow")).remove(QStringLiteral("power/halfRateOnBattery"));
    }

    void frameRateAppliedAtEachReview()
    {
        auto app = startedWith(Present::Strip);
        auto* strip = static_cast<BarPresenter*>(app->m_surfaces.barSurface()->presenter.get());
        // Puts the presenter at a rate the controller did not choose, so that 60 afterwards proves
        // the rate was handed out again.
        strip->setPreferredFps(15);
        app->applyFrameRate();
        QCOMPARE(m_shell->lastClock()->rate(), 60);
    }

    // The item moves from a top bar into a tray: the controller draws into the tray's square cell, at
    // the tray host's rate, with the adaptive accent over the tray's colour; back on the bar it draws
    // the strip again.
    void stripItemInATrayCell()
    {
        auto app = startedWith(Present::Strip);
        app->settings().setGradientId(QStringLiteral("mono"));
        FakeShell::Item* item = m_shell->lastItem();
        Surface* surface = app->m_surfaces.barSurface();
        QVERIFY(item && surface);
        // Kept for the end of the test, where the item must return to exactly this size after its
        // stay in the tray.
        const QSize stripSize = item->contents().size();
        QVERIFY(stripSize.width() > stripSize.height());
        BarPresenter* strip = surface->presenter.get();

        item->setCellSize(22.0);
        QCOMPARE(item->contents().size(), QSize(22, 22));
        QCOMPARE(surface->style.barCount, 10);
        // The cap of 2 set next must reach a clock that is already running, not just one started
        // later.
        strip->startClock(); // as sound does after a rest
        item->setMaxFrameRate(2);
        QCOMPARE(m_shell->lastClock()->rate(), 2);
        app->applyFrameRate(); // the controller's own rate does not lift the host's cap
        QCOMPARE(m_shell->lastClock()->rate(), 2);

        const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
        item->setBackground(QColor(Qt::black));
        // The expected colour is computed from the current palette, so the test does not depend on
        // the desktop's theme. The contrast check on white is separate and would catch over()
        // itself returning something too faint.
        QCOMPARE(surface->style.topColour, AdaptiveAccent::over(text, QColor(Qt::black)));
        item->setBackground(QColor(Qt::white));
        QCOMPARE(surface->style.topColour, AdaptiveAccent::over(text, QColor(Qt::white)));
        QVERIFY(AdaptiveAccent::contrastRatio(surface->style.topColour, Qt::white) >= 3.0);
        // Without a known background there is nothing to adapt to, and the plain text colour is
        // used.
        item->setBackground(std::nullopt);
        QCOMPARE(surface->style.topColour, text);

        // Zero lifts the cap, and a cell size of zero brings back the strip layout, so the clock
        // may run at 60 again.
        item->setMaxFrameRate(0);
        item->setCellSize(0.0);
        QCOMPARE(item->contents().size(), stripSize);
        strip->startClock();
        QCOMPARE(m_shell->lastClock()->rate(), 60);
        app->settings().setGradientId(Palette::defaultId());
    }
};

} // namespace sonarglow

QTEST_MAIN(sonarglow::TestApp)
#include "tst_surfacereview.moc"
