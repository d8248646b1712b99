// Every menu action as one table: what it changes in the preferences, which analytics events and
// controller signals it gives, whether it restarts stopped clocks and whether it asks for a review.
#include "app/App.h"

#include "analysis/DspWorker.h"
#include "platform/testing/FakeShell.h"
#include "services/Analytics.h"
#include "support/RecordingAnalytics.h"
#include "surfaces/NotchPresenter.h"
#include "visualisers/BarRenderer.h"
#include "visualisers/Palette.h"
#include "visualisers/RingRenderer.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace sonarglow {

namespace {

using test::RecordingAnalytics;

// The preferences the menu can change, as "key=value".
QStringList preferences(Settings& settings)
{
    const auto word = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // The order and number of entries stay fixed, because changed() compares two of these lists
    // position by position.
    return {"gradient=" + settings.gradientId(),
            "viz=" + settings.vizStyle(),
            "compact=" + word(settings.compact()),
            "source=" + settings.sourceDeviceUid(),
            "autoHide=" + word(settings.notchAutoHide()),
            "usePanel=" + word(settings.useNotchPanel()),
            "welcomeAtStartup=" + word(settings.welcomeAtStartup())};
}

// A null visualiser gives "other" too, since a dynamic_cast of null is null. Looks besides ring
// and bars share that word, so a switch between two of them would not show.
QString kindOf(const Visualiser* visualiser)
{
    if (dynamic_cast<const RingRenderer*>(visualiser))
        return QStringLiteral("ring");
    if (dynamic_cast<const BarRenderer*>(visualiser))
        return QStringLiteral("bars");
    return QStringLiteral("other");
}

// Returns the new value at each position that differs: "compact=false" before and "compact=true"
// after give {"compact=true"}. Equal lists give an empty list, which the rows write as none.
QStringList changed(const QStringList& before, const QStringList& after)
{
    QStringList result;
    for (int i = 0; i < after.size(); ++i) {
        if (before.value(i) != after[i])
            result << after[i];
    }
    return result;
}
} // namespace

class TestApp : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;
    FakeShell m_shell;

    // What the strip draws with: its look, its colour preset, its bar count, and whether its item is as
    // long as that picture.
    QStringList stripDrawing(const App& app) const
    {
        const Surface* surface = app.m_surfaces.barSurface();
        const RenderStyle& style = surface->style;
        QString colours = QStringLiteral("other");
        // Both colours must match for a preset to be named. Adaptive presets are passed over, so a
        // style drawn with one is "other" unless its colours equal those of a fixed preset.
        for (const Palette::Preset& preset : Palette::presets()) {
            if (!preset.adaptive && style.topColour == preset.top && style.bottomColour == preset.bottom) {
                colours = preset.id;
                break;
            }
        }
        const double length = surface->visualiser->widthPt(style, surface->heightPt);
        const FakeShell::Item* item = m_shell.lastItem();
        // The tolerance absorbs rounding in the two lengths. A missing item counts as not fitting,
        // and the null check has to come first.
        const bool fits = item && std::abs(item->length() - length) < 0.01;
        return {"look=" + kindOf(surface->visualiser.get()), "colours=" + colours,
                "bars=" + QString::number(style.barCount), fits ? "fits" : "item of another length"};
    }
    // How often the strip's item was given a picture; its clock ticks only when a test fires it.
    int stripDraws() const { return m_shell.lastItem() ? m_shell.lastItem()->contentUpdates() : -1; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // This has to be set before the first App is made, so that preferences and login entries
        // land in the temporary folder instead of the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        Shell::setInstance(&m_shell);
    }
    // The shell is a member of this object, so the global pointer is cleared before that member is
    // destroyed.
    void cleanupTestCase() { Shell::setInstance(nullptr); }

    void actions_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("emits");
        QTest::addColumn<bool>("clocksRestarted");
        QTest::addColumn<bool>("review");
        QTest::addColumn<QStringList>("drawing"); // what changed in the strip's drawing

        const QStringList none;
        // Fresh preferences name no device, so picking the whole mix changes no preference, yet
        // the event is still recorded and the clock restarted.
        QTest::newRow("source: whole mix") << "source:" << none << QStringList{"source_picked{specific=false}"}
                                           << none << true << false << none;
        QTest::newRow("source: one device") << "source:speakers-1" << QStringList{"source=speakers-1"}
                                            << QStringList{"source_picked{specific=true}"} << none << true
                                            << false << none;
        QTest::newRow("look") << "viz:ring" << QStringList{"viz=ring"}
                              << QStringList{"look_changed{look=ring}", "property look=ring"} << none << true
                              << false << QStringList{"look=ring", "drawn again"};
        QTest::newRow("colours") << "gradient:ember" << QStringList{"gradient=ember"} << none << none << true
                                 << false << QStringList{"colours=ember"};
        // The fit entry is not expected to change, so after the new bar count the item's length
        // must agree with the picture's width just as it did before.
        QTest::newRow("compact strip") << "toggle-compact" << QStringList{"compact=true"} << none << none << true
                                       << false << QStringList{"bars=14", "drawn again"};
        // usePanel starts as false because actions() stores that before start(). The stopped clock
        // stays stopped here, and the sign of success is a review timer left running.
        QTest::newRow("notch toggle follows the screen") << "toggle-notch" << QStringList{"usePanel=true"} << none
                                                         << none << false << true << none;
        QTest::newRow("auto-hide") << "toggle-auto-hide" << QStringList{"autoHide=false"} << none << none << true
                                   << false << none;
        QTest::newRow("welcome at startup") << "toggle-welcome-at-startup" << QStringList{"welcomeAtStartup=false"}
                                            << QStringList{"welcome_at_startup_toggled{on=0}"} << none << false
                                            << false << none;
        QTest::newRow("splash") << "show-splash" << none << none << QStringList{"splashRequested"} << false
                                << false << none;
        QTest::newRow("welcome") << "welcome" << none << none << QStringList{"welcomeRequested"} << false << false
                                 << none;
        QTest::newRow("analytics off") << "toggle-analytics" << none << none << QStringList{"menu refreshed"}
                                       << false << false << none;
        QTest::newRow("no update service") << "check-for-updates" << none << none << none << false << false
                                           << none;
        QTest::newRow("login item on") << "toggle-login" << none << QStringList{"login_item_toggled{on=1}"}
                                       << QStringList{"loginItemToggled"} << false << false << none;
        // From here on the ids match no action, and nothing at all may happen. A source or look id
        // needs its prefix in lower case and with the colon.
        QTest::newRow("unknown id") << "frobnicate" << none << none << none << false << false << none;
        QTest::newRow("source without colon") << "source" << none << none << none << false << false << none;
        QTest::newRow("prefix is case-sensitive") << "VIZ:ring" << none << none << none << false << false << none;
    }
    void actions()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, settings);
        QFETCH(QStringList, events);
        QFETCH(QStringList, emits);
        QFETCH(bool, clocksRestarted);
        QFETCH(bool, review);
        QFETCH(QStringList, drawing);

        // The rows share one configuration folder, so the preferences stored by the row before go
        // away before App reads them. Otherwise "compact=true" would carry over into later rows
        // and show up in their drawing.
        QFile::remove(m_config.filePath("Quarrytone/sonarglow.conf"));
        App::Options options;
        options.fakeAudio = true;
        App app(options, nullptr);
        app.settings().setUseNotchPanel(false);
        QVERIFY(app.start());
        QVERIFY(app.m_surfaces.barSurface());
        // The recorder goes in after start(), so m_events holds just what happens from here on.
        // Its enabledChanged is connected by hand so that toggling analytics reaches
        // refreshMenu().
        auto* analytics = new RecordingAnalytics(&app);
        app.m_analytics = analytics;
        connect(analytics, &Analytics::enabledChanged, &app, &App::refreshMenu);
        // With this timer stopped, a change seen below comes from the action and not from a bar
        // check.
        if (app.m_surfaces.barCheckTimer())
            app.m_surfaces.barCheckTimer()->stop();

        // The picture came to rest: the clock is stopped.
        BarPresenter* strip = app.m_surfaces.barSurface()->presenter.get();
        strip->stopClock();
        QStringList emitted;
        // These lambdas have no context object, so they run directly inside the emit, and the list
        // keeps the order in which the signals came.
        connect(&app, &App::splashRequested, [&] { emitted << "splashRequested"; });
        connect(&app, &App::welcomeRequested, [&] { emitted << "welcomeRequested"; });
        connect(&app, &App::loginItemToggled, [&] { emitted << "loginItemToggled"; });
        const QStringList before = preferences(app.settings());
        const QStringList drawingBefore = stripDrawing(app);
        const int drawsBefore = stripDraws();
        const bool analyticsBefore = analytics->m_on;
        const QList<MenuItem> menuBefore = app.buildMenu();

        app.onMenuAction(id);

        QCOMPARE(changed(before, preferences(app.settings())), settings);
        QCOMPARE(analytics->m_events, events);
        // This row's marker is added by the test itself. QCOMPARE leaves the function when it
        // fails, so the marker stands for a state that really flipped.
        if (id == QLatin1String("toggle-analytics")) {
            QCOMPARE(analytics->m_on, !analyticsBefore);
            // The refreshed menu no longer checks the entry.
            emitted << "menu refreshed";
            QVERIFY(app.buildMenu() != menuBefore);
        }
        QCOMPARE(emitted, emits);
        // The clock was stopped before the action, so a clock that runs now was restarted by it.
        QCOMPARE(strip->isClockRunning(), clocksRestarted);
        QCOMPARE(app.m_surfaces.reviewTimer() && app.m_surfaces.reviewTimer()->isActive(), review);
        QStringList drawingChanges = changed(drawingBefore, stripDrawing(app));
        // Appended last, so the rows list "drawn again" after the picture's entries. The colours
        // row goes without it: the style has changed by now, but the item got no new picture
        // during the call.
        if (stripDraws() != drawsBefore)
            drawingChanges << QStringLiteral("drawn again");
        QCOMPARE(drawingChanges, drawing);
    }

    // The login item both ways, and a switch that fails: the event and the signal carry the state in
    // force afterwards, and the menu shows it.
    void loginItemToggles()
    {
        const QString autostart = m_config.filePath("autostart");
        // The "login item on" row of actions() leaves an entry in this folder, and the first title
        // expected below is unchecked.
        QDir(autostart).removeRecursively();
        App::Options options;
        options.fakeAudio = true;
        App app(options, nullptr);
        app.settings().setUseNotchPanel(false);
        QVERIFY(app.start());
        auto* analytics = new RecordingAnalytics(&app);
        app.m_analytics = analytics;
        QSignalSpy toggled(&app, &App::loginItemToggled);
        // Builds the menu anew on each call, so it reports the state of that moment. A missing
        // entry gives an empty string, which fails the comparisons.
        const auto loginEntry = [&app] {
            for (const MenuItem& item : app.buildMenu()) {
                if (item.id == QLatin1String("toggle-login"))
                    return item.title + (item.checked ? "[x]" : "");
            }
            return QString();
        };
        QCOMPARE(loginEntry(), QString("Open at Login"));

        app.onMenuAction("toggle-login");
        QVERIFY(QFile::exists(autostart + "/sonarglow.desktop"));
        QCOMPARE(loginEntry(), QString("Open at Login[x]"));
        app.onMenuAction("toggle-login");
        QVERIFY(!QFile::exists(autostart + "/sonarglow.desktop"));
        QCOMPARE(loginEntry(), QString("Open at Login"));

        // A folder where the entry should go: switching on fails and the item stays off.
        QVERIFY(QDir().mkpath(autostart + "/sonarglow.desktop/in-the-way"));
        // This must stand before the action. QtTest swallows the matching warning and also fails
        // the test if it does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^sonarglow: could not register login item: .+"));
        app.onMenuAction("toggle-login");
        QCOMPARE(loginEntry(), QString("Open at Login"));
        QDir(autostart).removeRecursively();

        // The last switch asked for on and still reports on=0, because the entry could not be
        // written.
        QCOMPARE(analytics->m_events, (QStringList{"login_item_toggled{on=1}", "login_item_toggled{on=0}",
                                                  "login_item_toggled{on=0}"}));
        QCOMPARE(toggled.count(), 3);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        QCOMPARE(toggled.at(2).at(0).toBool(), false);
    }

    void sourceKeepsTheSyntheticFormat()
    {
        App::Options options;
        options.fakeAudio = true;
        App app(options, nullptr);
        QVERIFY(app.start());
        app.onMenuAction(QStringLiteral("source:"));
        FrameState frame;
        // The macro runs the event loop while it waits. latestFrame() stands first so that seq is
        // read from a frame it has filled in, and waiting past 5 lets several frames go by before
        // the epoch is judged.
        QTRY_VERIFY_WITH_TIMEOUT(app.m_dspWorker->latestFrame(frame) && frame.seq > 5, 30000);
        QCOMPARE(frame.formatEpoch, 1u);
    }

    // A look given as an option outranks the stored one: after "viz:lines" the preference says
    // "lines" while activeVizId() still says "mirror". The strip's visualiser object is replaced
    // all the same.
    void lookChangeReplacesEveryVisualiser()
    {
        App::Options options;
        options.fakeAudio = true;
        options.viz = QStringLiteral("mirror");
        App app(options, nullptr);
        QVERIFY(app.start());
        const Visualiser* before = app.m_surfaces.barSurface()->visualiser.get();
        app.onMenuAction(QStringLiteral("viz:lines"));
        QVERIFY(app.m_surfaces.barSurface()->visualiser.get() != before);
        QCOMPARE(app.settings().vizStyle(), QStringLiteral("lines"));
        // The option's look keeps the check mark.
        QCOMPARE(app.activeVizId(), QStringLiteral("mirror"));
    }

    // The preference is false, and the panel is up just because the strip is marked obscured. In
    // that state the toggle does not turn the preference on: it clears the mark and lets the strip
    // return.
    void notchToggleWhileObscuredBringsTheStripBack()
    {
        // The fake notch is a static switch, so it is set before App is built and reset at the end
        // for whatever runs later in this process.
        NotchPresenter::setFakeNotch(true);
        App::Options options;
        options.fakeAudio = true;
        options.fakeNotch = true;
        App app(options, nullptr);
        app.settings().setUseNotchPanel(false);
        QVERIFY(app.start());
        // The strip proved unreachable, so the panel stands in.
        app.m_surfaces.setBarObscured(true);
        app.reviewSurfaces();
        QVERIFY(app.m_surfaces.notchSurface());
        app.onMenuAction(QStringLiteral("toggle-notch"));
        QVERIFY(!app.settings().useNotchPanel());
        QVERIFY(!app.m_surfaces.isBarObscured());
        // The swap may finish after the action has returned, so the test waits until the strip is
        // there and the panel gone.
        QTRY_VERIFY_WITH_TIMEOUT(app.m_surfaces.barSurface() && !app.m_surfaces.notchSurface(), 30000);
        QVERIFY(app.m_surfaces.barCheckTimer()->isActive());
        NotchPresenter::setFakeNotch(false);
    }
};

} // namespace sonarglow

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(sonarglow::TestApp)
#include "tst_menuactions.moc"
