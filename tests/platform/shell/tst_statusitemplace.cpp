// Where the status item lives, from what a desktop offers: a row per desktop people run.
#include "platform/shell/StatusItemPlace.h"

#include <QTest>

using namespace sonarglow;
using Place = StatusItemPlace::Place;

// Lets Place travel through QVariant, which the "place" column and its QFETCH rely on. It has to
// stand at global scope, and it covers the alias too, since both names mean one type.
Q_DECLARE_METATYPE(StatusItemPlace::Place)

namespace {

// What the shell reads of a desktop: a tray host or not, the top bar's thickness (0: none at the top),
// whether its pixels can be read, whether windows can place themselves, an XEmbed tray, and the window
// manager's name.
struct Desktop {
    // The order of these members matters: desktops() fills the struct by position, and three bools
    // stand side by side, so swapping two of them would still compile and quietly test another
    // desktop.
    bool host;
    double topBarPt;
    bool pixelsReadable;
    bool canPlaceWindows;
    bool xembedTray;
    QString windowManager;

    // Thickness and readability reach the offer only as the kind that topBarOf makes of them, so
    // each desktop row exercises topBarOf and decide together. The window manager's name goes in
    // twice, once to classify the bar and once in the offer itself.
    StatusItemPlace::Offer offer() const
    {
        StripPlacement::Bar bar;
        bar.screen = QRectF(0, 0, 1280, 800);
        bar.thicknessPt = topBarPt;
        bar.pixelsReadable = pixelsReadable;
        bar.windowManager = windowManager;
        StatusItemPlace::Offer offer;
        offer.statusNotifierHost = host;
        // For example, 32 points, unreadable, "GNOME Shell" and windows that can place themselves
        // give TopBar::Known; the same bar with readable pixels gives TopBar::Unclickable.
        offer.topBar = StatusItemPlace::topBarOf(bar, canPlaceWindows);
        offer.xembedTray = xembedTray;
        offer.windowManager = windowManager;
        return offer;
    }
};

} // namespace

// Qt Test runs the private slots and pairs each test with its table by name, so a slot and its
// _data twin must be renamed together.
class TestStatusItemPlace : public QObject {
    Q_OBJECT

private slots:
    // Values in a row are matched to columns by position and exact type: a thickness must be
    // written 32.0, as a plain 32 is an int and aborts the run. String literals are stored as
    // QString.
    void desktops_data()
    {
        QTest::addColumn<bool>("host");
        QTest::addColumn<double>("topBarPt");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("placeable");
        QTest::addColumn<bool>("xembed");
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("logged");

        // The expected log lines are spelled out whole and compared exactly, so any rewording in
        // describe() must be repeated here.
        const QString tray = "sonarglow: the status item is in the status tray";
        const QString topBar = "sonarglow: the status item is in the top bar";
        const QString systemTray = "sonarglow: the status item is in the system tray";
        // GNOME's X11 session: the shell takes the bar's clicks; what helps is named.
        QTest::newRow("GNOME Shell 43, X11, no tray host")
            << false << 32.0 << true << true << false << "GNOME Shell" << Place::Nowhere
            << "sonarglow: the status item is not shown: GNOME Shell offers no status-notifier tray, and its "
               "X11 session keeps the clicks on its top bar; enable the AppIndicator extension, or log in to "
               "the Wayland session";
        // A tray host settles the place before the bar is considered, so the bar that takes no
        // clicks does no harm here.
        QTest::newRow("GNOME Shell 43, X11, AppIndicator extension")
            << true << 32.0 << true << true << false << "GNOME Shell" << Place::StatusTray << tray;
        QTest::newRow("GNOME Shell 43, Wayland, no tray host: the known bar")
            << false << 32.0 << false << true << false << "GNOME Shell" << Place::TopBar << topBar;
        QTest::newRow("GNOME Shell 43, Wayland, AppIndicator extension")
            << true << 32.0 << false << true << false << "GNOME Shell" << Place::StatusTray << tray;
        QTest::newRow("KDE Plasma 5.27, panel at the bottom")
            << true << 0.0 << true << true << true << "KWin" << Place::StatusTray << tray;
        QTest::newRow("tint2's default, panel at the bottom with its systray")
            << false << 0.0 << true << true << true << "Openbox" << Place::SystemTray << systemTray;
        // Same desktop as the row above but for 30 points reserved at the top: the bar's kind
        // turns from None to Readable, which ranks above the XEmbed tray.
        QTest::newRow("tint2 at the top with its systray: the strip comes first")
            << false << 30.0 << true << true << true << "Openbox" << Place::TopBar << topBar;
        QTest::newRow("Xfce 4.18, panel at the top")
            << true << 28.0 << true << true << true << "Xfwm4" << Place::StatusTray << tray;
        QTest::newRow("Xfce 4.18, panel at the bottom")
            << true << 0.0 << true << true << true << "Xfwm4" << Place::StatusTray << tray;
        QTest::newRow("LXQt 1.2, panel at the top, stock plugins")
            << true << 32.0 << true << true << false << "Openbox" << Place::StatusTray << tray;
        QTest::newRow("Cinnamon's default")
            << true << 0.0 << true << true << true << "Mutter (Muffin)" << Place::StatusTray << tray;
        QTest::newRow("polybar at the top with a tray")
            << false << 28.0 << true << true << true << "i3" << Place::TopBar << topBar;
        QTest::newRow("polybar at the top without a tray")
            << false << 28.0 << true << true << false << "i3" << Place::TopBar << topBar;
        // Expected where there is no host, no XEmbed tray and a bar of kind None, whatever made it
        // None: no thickness, unreadable pixels under an unknown name, or windows that cannot
        // place themselves.
        const QString lacking = "sonarglow: the status item is not shown: this desktop has no status-notifier "
                                "tray, no top bar the item can sit in and no system tray; a panel with a "
                                "status-notifier tray, or a top bar, would show it";
        QTest::newRow("a bare window manager") << false << 0.0 << true << true << false << "Openbox"
                                               << Place::Nowhere << lacking;
        QTest::newRow("no window manager at all") << false << 0.0 << true << true << false << ""
                                                  << Place::Nowhere << lacking;
        QTest::newRow("an unknown bar whose pixels cannot be read")
            << false << 30.0 << false << true << false << "Weston" << Place::Nowhere << lacking;
        QTest::newRow("an unknown unreadable bar beside a system tray")
            << false << 30.0 << false << true << true << "Weston" << Place::SystemTray << systemTray;
        QTest::newRow("Wayland without XWayland: no window places itself")
            << false << 32.0 << false << false << false << "" << Place::Nowhere << lacking;
        // An unclickable bar is passed over, not treated as the end of the search: with the XEmbed
        // tray the item has a place, while the first row, without one, ends Nowhere.
        QTest::newRow("GNOME Shell's X11 bar beside a system tray")
            << false << 32.0 << true << true << true << "GNOME Shell" << Place::SystemTray << systemTray;
    }

    void desktops()
    {
        QFETCH(bool, host);
        QFETCH(double, topBarPt);
        QFETCH(bool, readable);
        QFETCH(bool, placeable);
        QFETCH(bool, xembed);
        QFETCH(QString, windowManager);
        QFETCH(Place, place);
        QFETCH(QString, logged);

        const Desktop desktop{host, topBarPt, readable, placeable, xembed, windowManager};
        const StatusItemPlace::Offer offer = desktop.offer();
        // QCOMPARE leaves the function on a mismatch, so the text below is checked only once the
        // place is right.
        QCOMPARE(StatusItemPlace::decide(offer), place);
        QCOMPARE(StatusItemPlace::describe(place, offer), logged);
    }

    // Kinds are kept as int because TopBar, unlike Place, is not declared as a metatype in this
    // test.
    void topBarKinds_data()
    {
        QTest::addColumn<double>("thicknessPt");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("placeable");
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<int>("kind");

        using TopBar = StatusItemPlace::TopBar;
        QTest::newRow("nothing reserved") << 0.0 << true << true << "Openbox" << int(TopBar::None);
        QTest::newRow("readable") << 24.0 << true << true << "Openbox" << int(TopBar::Readable);
        QTest::newRow("known, unreadable") << 32.0 << false << true << "GNOME Shell" << int(TopBar::Known);
        QTest::newRow("unknown, unreadable") << 32.0 << false << true << "Weston" << int(TopBar::None);
        QTest::newRow("GNOME Shell's X11 bar") << 32.0 << true << true << "GNOME Shell" << int(TopBar::Unclickable);
        // Differs from the "readable" row only in the placeable flag, which alone brings 24
        // readable points down to None.
        QTest::newRow("windows cannot place themselves") << 24.0 << true << false << "Openbox" << int(TopBar::None);
    }

    // Calls topBarOf without decide, so when a desktop row fails while these pass, the ranking or
    // the wording is the likelier cause.
    void topBarKinds()
    {
        QFETCH(double, thicknessPt);
        QFETCH(bool, readable);
        QFETCH(bool, placeable);
        QFETCH(QString, windowManager);
        QFETCH(int, kind);

        StripPlacement::Bar bar;
        bar.screen = QRectF(0, 0, 1280, 800);
        bar.thicknessPt = thicknessPt;
        bar.pixelsReadable = readable;
        bar.windowManager = windowManager;
        QCOMPARE(int(StatusItemPlace::topBarOf(bar, placeable)), kind);
    }
};

// No application object is created, so tests added here cannot rely on an event loop or a display.
QTEST_APPLESS_MAIN(TestStatusItemPlace)
#include "tst_statusitemplace.moc"
