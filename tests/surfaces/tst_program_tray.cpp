// The sonarglow program where the desktop has a status-notifier tray (a watcher and host of the test's
// own on a private session bus): its item registers there and shows a live picture, an activation opens
// its menu at the tray's point and a second one closes it, nothing is drawn at the top of the display,
// and the item leaves the tray when the program stops.
#include "platform/shell/StatusNotifierTypes.h"

#include "support/HarnessCheck.h"
#include "support/PrivateBus.h"
#include "support/ProgramRun.h"
#include "support/TrayWatcher.h"
#include "support/XdoTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sonarglow;
using sonarglow::test::callAndWait;
using sonarglow::test::mappedWindows;
using sonarglow::test::PrivateBus;
using sonarglow::test::RunningProgram;
using sonarglow::test::TrayWatcher;

namespace {

const QString kItemInterface = "org.kde.StatusNotifierItem";

StatusNotifierPixmaps iconOf(const QDBusConnection& bus, const QString& service)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << kItemInterface << QStringLiteral("IconPixmap");
    const QDBusMessage reply = callAndWait(bus, get);
    StatusNotifierPixmaps pixmaps;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>() >> pixmaps;
    return pixmaps;
}

// How many pixels of the picture are not transparent.
int drawnPixels(const StatusNotifierPixmap& pixmap)
{
    int drawn = 0;
    for (qsizetype i = 0; i + 3 < pixmap.pixels.size(); i += 4)
        drawn += pixmap.pixels.at(i) != 0 ? 1 : 0; // the alpha byte comes first
    return drawn;
}

bool activate(const QDBusConnection& bus, const QString& service, int x, int y)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", kItemInterface, "Activate");
    call << x << y;
    return callAndWait(bus, call).type() == QDBusMessage::ReplyMessage;
}

} // namespace

class ProgramTrayTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateBus> m_bus;

private slots:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::displayProblem());
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateBus>(m_dir.path());
        SONARGLOW_REQUIRE(m_bus->problem());
        registerStatusNotifierTypes();
    }

    void livesInTheTrayAndOpensItsMenuThere()
    {
        QDBusConnection tray = QDBusConnection::connectToBus(m_bus->address(), "tray");
        QVERIFY(tray.isConnected());
        TrayWatcher watcher(tray);
        QVERIFY(watcher.ok());

        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        RunningProgram program({}, m_dir.path());
        QVERIFY(program.process.waitForStarted());
        const qint64 pid = program.process.processId();
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.registrations.isEmpty(), 30000);
        const QString service = watcher.registrations.first().first;
        QVERIFY(service.startsWith("org.kde.StatusNotifierItem-" + QString::number(pid) + "-"));
        QVERIFY(sonarglow::test::splashPassed(pid));

        // The live picture, and no strip at the top of the display.
        StatusNotifierPixmaps icon;
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = iconOf(tray, service)).isEmpty() && drawnPixels(icon.first()) > 0, 30000);
        const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        QCOMPARE(icon.first().width, int(std::lround(32 * ratio)));
        QVERIFY(sonarglow::test::windowGeometry("com.quarrytone.sonarglow.status").isEmpty());

        // An activation opens the menu at the tray's point; a second one closes it.
        const QList<QRect> before = mappedWindows(pid);
        QVERIFY(activate(tray, service, 900, 500));
        QList<QRect> shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = mappedWindows(pid)).size() == before.size() + 1, 30000);
        bool atThePoint = false;
        for (const QRect& window : shown)
            atThePoint = atThePoint || (!before.contains(window) && window.topLeft() == QPoint(900, 500));
        QVERIFY2(atThePoint, "the menu did not open at the tray's point");
        QVERIFY(activate(tray, service, 900, 500));
        QTRY_COMPARE_WITH_TIMEOUT(mappedWindows(pid).size(), before.size(), 30000);
        QCOMPARE(program.process.state(), QProcess::Running);

        // The program stops: the item leaves the bus.
        QDBusServiceWatcher gone(service, tray, QDBusServiceWatcher::WatchForUnregistration);
        QSignalSpy unregistered(&gone, &QDBusServiceWatcher::serviceUnregistered);
        sonarglow::test::stopProcess(&program.process, 10000);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY(unregistered.count() == 1 || unregistered.wait(30000));
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

QTEST_MAIN(ProgramTrayTest)
#include "tst_program_tray.moc"
