// The strip presenter living in a status-notifier tray: the item against a watcher and a tray host of the
// test's own on a private session bus.
#include "platform/shell/StatusNotifierItem.h"
#include "platform/testing/FakeShell.h"
#include "surfaces/StripPresenter.h"
#include "visualisers/BarRenderer.h"

#include "support/HarnessCheck.h"
#include "support/PrivateBus.h"
#include "support/TrayWatcher.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace sonarglow;
using sonarglow::test::PrivateBus;
using Watcher = sonarglow::test::TrayWatcher;
using sonarglow::test::callAndWait;

// Lets the table of menuPointsOnDisplays hold optional points: QTest keeps its columns by meta
// type. The macro has to stand at global scope, outside the unnamed namespace, and ahead of the
// first use.
Q_DECLARE_METATYPE(std::optional<QPointF>)

namespace {

const QString kItemInterface = "org.kde.StatusNotifierItem";

// Asks for the property over the bus, as a tray does, instead of reading the object. The item
// answers from this same thread, so the wait has to keep the event loop running; a plain blocking
// call would hold up the very reply it waits for.
QVariant itemProperty(const QDBusConnection& bus, const QString& service, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << kItemInterface << name;
    const QDBusMessage reply = callAndWait(bus, get);
    // An error reply ends as an invalid QVariant, whose toString() is empty and toBool() is false,
    // so a caller that expects false cannot tell the two apart.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps each value in a D-Bus variant, which is taken off here.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

StatusNotifierPixmaps iconOf(const QDBusConnection& bus, const QString& service)
{
    StatusNotifierPixmaps pixmaps;
    const QVariant value = itemProperty(bus, service, "IconPixmap");
    // A list of structures arrives as a QDBusArgument still to be read. An invalid value does not
    // convert, so a failed read gives an empty list, and callers need a picture in it before they
    // use first().
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> pixmaps;
    return pixmaps;
}

// The three methods tried here take the same two integers, so only the name differs. True means
// that the item replied without an error, not that a menu is open already.
bool callItem(const QDBusConnection& bus, const QString& service, const QString& method, int x, int y)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", kItemInterface, method);
    call << x << y;
    return callAndWait(bus, call).type() == QDBusMessage::ReplyMessage;
}

// A shell whose status items live in the tray of the private bus.
class TrayShell : public FakeShell {
public:
    explicit TrayShell(const QDBusConnection& bus)
        : m_bus(bus)
    {
    }
    std::unique_ptr<StatusItem> createStatusItem(const QString&, double, double) override
    {
        // The caller owns the item, while the item's callback points back to this shell, so the
        // shell has to outlive it. The tests declare the shell before the presenter for that
        // reason: locals go in reverse order.
        auto item = std::make_unique<StatusNotifierItem>(m_bus, [this] { return screens(); });
        lastTrayItem = item.get();
        return item;
    }
    // Turns null by itself when the item is deleted, which is how
    // removingTheStripTakesTheItemOffTheBus sees that it is gone.
    QPointer<StatusNotifierItem> lastTrayItem;

private:
    QDBusConnection m_bus;
};

// The bar look's picture of a frame whose bands stand at `level`, the way the frame path draws it.
QImage lookPicture(float level)
{
    FrameState frame;
    frame.seq = 1;
    frame.presence = 1.0f;
    frame.levelDb = -20.0f;
    // Neighbouring bands differ by 0.037 and wrap below 1: at level 0.8, band 5 stands at 0.985
    // and band 6 at 0.022. Each level thus gives its own pattern, and the tests can tell one
    // picture from another.
    for (int band = 0; band < frame.bandCount; ++band)
        frame.bands[band] = std::fmod(level + band * 0.037f, 1.0f);
    BarRenderer look;
    const RenderStyle style;
    QImage image(look.pixelSize(style, 32.0, 1.0), QImage::Format_ARGB32_Premultiplied);
    look.render(frame, style, 32.0, 1.0, image);
    return image;
}

// Looks through all top-level widgets, not just the shell's last menu, so a second menu opened by
// mistake is found too. Hidden menus that still exist do not count.
QList<QMenu*> shownMenus()
{
    QList<QMenu*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            shown.append(menu);
    }
    return shown;
}

} // namespace

// Runs both ends in one process: each bus test opens one connection for the tray and another for
// the application, so calls and signals really cross the private bus. The bus is shared by all
// tests, while watcher, shell and presenter are made anew in each, which keeps registrations from
// leaking between them.
class StatusNotifierTrayTest : public QObject {
    Q_OBJECT
private:
    // Declared before the bus, so that it is destroyed after it: the bus was given this
    // directory's path.
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateBus> m_bus;
    // Counts up and is never reset, because connectToBus hands back the existing connection when a
    // name is used again. The first two calls give names such as "tray-1" and "app-2".
    int m_connections = 0;

    QDBusConnection busFor(const QString& role)
    {
        return QDBusConnection::connectToBus(m_bus->address(), QString("%1-%2").arg(role).arg(++m_connections));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateBus>(m_dir.path());
        SONARGLOW_REQUIRE(m_bus->problem());
    }

    void registersWithTheWatcherAndDescribesItself()
    {
        const QDBusConnection tray = busFor("tray");
        const QDBusConnection app = busFor("app");
        Watcher watcher(tray);
        QVERIFY(watcher.ok());
        TrayShell shell(app);
        StripPresenter strip(shell);
        QVERIFY(strip.install());
        StatusNotifierItem* item = shell.lastTrayItem;
        QVERIFY(item);
        // Registration travels over the bus after install() has returned, so it is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations.size(), 1, 30000);
        QCOMPARE(watcher.registrations.first().first, item->serviceName());
        // The second half of the entry is compared with the unique name of the application's
        // connection: the call came through the connection given to the shell.
        QCOMPARE(watcher.registrations.first().second, app.baseService());
        QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
        QVERIFY(strip.isVisibleOnScreen());
        QVERIFY(!strip.isObscured());

        const QString service = item->serviceName();
        QCOMPARE(itemProperty(tray, service, "Status").toString(), QString("Active"));
        QCOMPARE(itemProperty(tray, service, "ItemIsMenu").toBool(), false);
        // By convention this path tells a tray that no menu is exported over D-Bus, so it calls
        // the item's own methods and leaves the menu to the program.
        QCOMPARE(itemProperty(tray, service, "Menu").value<QDBusObjectPath>().path(), QString("/NO_DBUSMENU"));
        QCOMPARE(itemProperty(tray, service, "Id").toString(), QString("sonarglow"));
        QCOMPARE(itemProperty(tray, service, "Category").toString(), QString("ApplicationStatus"));
        QCOMPARE(itemProperty(tray, service, "Title").toString(), QString("sonarglow"));
        // The tray's square cell, and no cap a tray would not need.
        QCOMPARE(item->cellSize(), 32.0);
        // The icon test divides 1000 by this rate and takes 1500 ms as longer than one interval;
        // both need a rate of at least 1.
        QVERIFY(item->maxFrameRate() >= 1);
    }

    void iconIsTheLooksPictureAndChangesOnlyWithIt()
    {
        QDBusConnection tray = busFor("tray");
        const QDBusConnection app = busFor("app");
        Watcher watcher(tray);
        QVERIFY(watcher.ok());
        TrayShell shell(app);
        StripPresenter strip(shell);
        QVERIFY(strip.install());
        StatusNotifierItem* item = shell.lastTrayItem;
        QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
        const QString service = item->serviceName();
        // Two spies on one change: this one sees the item emit it, the next one sees it arrive at
        // the tray's side of the bus.
        QSignalSpy newIcon(item, &StatusNotifierItem::newIcon);
        // What the tray hears.
        QSignalSpy heard(this, &StatusNotifierTrayTest::trayHeardNewIcon);
        // The bus signal is passed on to a signal of this class, since QSignalSpy can only watch a
        // signal of a QObject.
        QVERIFY(tray.connect(service, "/StatusNotifierItem", kItemInterface, "NewIcon", this,
                             SIGNAL(trayHeardNewIcon())));

        // Sound plays: the first picture goes out at once, exactly the look's picture at 32 pixels, with
        // smaller copies.
        const QImage first = lookPicture(0.2f);
        // From the change that starts the tray's interval, so a slow check in between cannot make the
        // next change look early.
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        strip.present(first);
        // Checked without waiting, so the first change has to go out inside present() itself; only
        // its way over the bus takes time.
        QCOMPARE(newIcon.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(heard.count(), 1, 30000);
        StatusNotifierPixmaps icon = iconOf(tray, service);
        QCOMPARE(icon.size(), 3);
        QCOMPARE(icon.first().width, 32);
        QCOMPARE(icon.first().height, 32);
        QCOMPARE(icon.first().pixels, StatusNotifierPixmap::of(first, 32).pixels);
        QCOMPARE(icon.at(1).width, 22);
        QCOMPARE(icon.at(2).width, 16);

        // More sound within the tray's interval: one more change follows once the interval is over, with
        // the latest picture.
        strip.present(lookPicture(0.5f));
        // Of the pictures at 0.5 and 0.8 only the second may reach the tray; one signal for both
        // shows that they were merged.
        const QImage latest = lookPicture(0.8f);
        strip.present(latest);
        QCOMPARE(newIcon.count(), 1);
        QVERIFY(newIcon.wait(30000));
        // At a rate of 10, for example, at least 100 - 50 = 50 ms must have passed; the 50 ms
        // allow for a timer that fires a little early.
        QVERIFY(sinceFirst.elapsed() >= 1000 / item->maxFrameRate() - 50);
        QTRY_COMPARE_WITH_TIMEOUT(heard.count(), 2, 30000);
        QCOMPARE(iconOf(tray, service).first().pixels, StatusNotifierPixmap::of(latest, 32).pixels);

        // The same picture again is no change; a stopped clock presents nothing, and nothing is sent.
        strip.present(latest.copy());
        QTest::qWait(1500);
        QCOMPARE(newIcon.count(), 2);
        strip.stopClock();
        QTest::qWait(1500);
        QCOMPARE(newIcon.count(), 2);
        QCOMPARE(heard.count(), 2);
    }

    void activationOpensTheMenuAtTheTraysPoint_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QPointF>("opensAt");
        QTest::newRow("Activate at a point") << "Activate" << QPoint(1200, 790) << QPointF(1200, 790);
        QTest::newRow("ContextMenu at a point") << "ContextMenu" << QPoint(30, 12) << QPointF(30, 12);
        QTest::newRow("SecondaryActivate at a point") << "SecondaryActivate" << QPoint(600, 4) << QPointF(600, 4);
        // The last two rows name no usable point, so the menu goes to the pointer, which the test
        // puts at (640, 300).
        QTest::newRow("(0,0): at the pointer") << "Activate" << QPoint(0, 0) << QPointF(640, 300);
        QTest::newRow("off every screen: at the pointer") << "Activate" << QPoint(5000, 90) << QPointF(640, 300);
    }

    void activationOpensTheMenuAtTheTraysPoint()
    {
        QFETCH(QString, method);
        QFETCH(QPoint, point);
        QFETCH(QPointF, opensAt);
        const QDBusConnection tray = busFor("tray");
        const QDBusConnection app = busFor("app");
        Watcher watcher(tray);
        TrayShell shell(app);
        shell.setPointer(QPointF(640, 300));
        StripPresenter strip(shell);
        QVERIFY(strip.install());
        StatusNotifierItem* item = shell.lastTrayItem;
        QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
        // The menu is filled only when it is about to show, so its size is known only after the
        // pop-up.
        connect(&strip, &BarPresenter::menuAboutToShow, &strip, [&] {
            strip.setMenu({MenuItem::action("Quit sonarglow", "quit")});
        });

        QVERIFY(callItem(tray, item->serviceName(), method, point.x(), point.y()));
        QTRY_COMPARE_WITH_TIMEOUT(shell.menuPopUps(), 1, 30000);
        // The menu hangs from the point, or stands on it where the screen leaves no room below, inside
        // the 1280 x 800 screen.
        const QSizeF size = shell.lastMenu()->sizeHint();
        // For the point (1200, 790), a menu higher than 10 stands on the point, and one wider than
        // 80 moves left until it ends at 1280.
        const bool above = opensAt.y() + size.height() > 800;
        QCOMPARE(shell.lastMenuPos(), QPointF(std::min(opensAt.x(), 1280.0 - size.width()),
                                              above ? opensAt.y() - size.height() : opensAt.y()));
        QVERIFY(shell.lastMenu()->isVisible());

        // A second activation while it is open closes it.
        QSignalSpy clicked(&strip, &BarPresenter::clicked);
        QVERIFY(callItem(tray, item->serviceName(), method, point.x(), point.y()));
        // The signal may have come while callItem was waiting for its reply; wait() alone would
        // then miss it and run into its timeout.
        QVERIFY(clicked.count() == 1 || clicked.wait(30000));
        // Still one pop-up: the second activation did not close the menu and open it again.
        QCOMPARE(shell.menuPopUps(), 1);
        QVERIFY(shownMenus().isEmpty());
    }

    void registersAgainWhenTheTrayComesBack()
    {
        const QDBusConnection tray = busFor("tray");
        const QDBusConnection app = busFor("app");
        auto watcher = std::make_unique<Watcher>(tray);
        TrayShell shell(app);
        StripPresenter strip(shell);
        QVERIFY(strip.install());
        StatusNotifierItem* item = shell.lastTrayItem;
        QTRY_COMPARE_WITH_TIMEOUT(watcher->registrations.size(), 1, 30000);

        // The host goes away and comes back: the item registers again.
        watcher->setHost(false);
        watcher->setHost(true);
        QTRY_COMPARE_WITH_TIMEOUT(watcher->registrations.size(), 2, 30000);
        QCOMPARE(watcher->registrations.last().first, item->serviceName());

        // Another watcher takes over: the item registers with it.
        watcher.reset();
        // Waits until the item has noticed the loss. Otherwise the last check could pass on the
        // visibility left from the old watcher.
        QTRY_VERIFY_WITH_TIMEOUT(!item->isVisible(), 30000);
        const QDBusConnection newTray = busFor("tray");
        Watcher successor(newTray);
        QVERIFY(successor.ok());
        QTRY_COMPARE_WITH_TIMEOUT(successor.registrations.size(), 1, 30000);
        QCOMPARE(successor.registrations.first().first, item->serviceName());
        QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
    }

    void removingTheStripTakesTheItemOffTheBus()
    {
        const QDBusConnection tray = busFor("tray");
        const QDBusConnection app = busFor("app");
        Watcher watcher(tray);
        TrayShell shell(app);
        StripPresenter strip(shell);
        QVERIFY(strip.install());
        // Read now, because the item no longer exists after remove().
        const QString service = shell.lastTrayItem->serviceName();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations.size(), 1, 30000);
        // Set up before the removal, as it reports only changes that happen while it watches.
        QDBusServiceWatcher gone(service, tray, QDBusServiceWatcher::WatchForUnregistration);
        QSignalSpy unregistered(&gone, &QDBusServiceWatcher::serviceUnregistered);
        strip.remove();
        QVERIFY(shell.lastTrayItem.isNull());
        QVERIFY(unregistered.wait(30000));
    }

    void menuPointsOnDisplays_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<std::optional<QPointF>>("menuPoint");
        QTest::newRow("inside, ratio 1") << QPoint(100, 50) << 1.0 << std::optional<QPointF>(QPointF(100, 50));
        // The tray's point is in device pixels: at ratio 2, 2000 / 2 = 1000 and 1000 / 2 = 500. At
        // ratio 1 the same point would lie off the screen.
        QTest::newRow("root pixels at ratio 2") << QPoint(2000, 1000) << 2.0 << std::optional<QPointF>(QPointF(1000, 500));
        QTest::newRow("(0,0)") << QPoint(0, 0) << 1.0 << std::optional<QPointF>();
        // Columns run from 0 to 1279, so 1280 is the first one outside; the last row checks the
        // corner that still counts.
        QTest::newRow("beyond the right edge") << QPoint(1280, 10) << 1.0 << std::optional<QPointF>();
        QTest::newRow("negative") << QPoint(-5, 10) << 1.0 << std::optional<QPointF>();
        QTest::newRow("last pixel") << QPoint(1279, 799) << 1.0 << std::optional<QPointF>(QPointF(1279, 799));
    }

    void menuPointsOnDisplays()
    {
        QFETCH(QPoint, point);
        QFETCH(double, ratio);
        QFETCH(std::optional<QPointF>, menuPoint);
        QCOMPARE(StatusNotifierItem::menuPointOf(point, {FakeShell::plainScreen(ratio)}), menuPoint);
    }

signals:
    // Emitted by the D-Bus connection made in the icon test, not by code of this class.
    void trayHeardNewIcon();
};

QTEST_MAIN(StatusNotifierTrayTest)
#include "tst_statusnotifiertray.moc"
