// The usage-data service over its kit and a scripted transport, on a temporary settings store: the
// switch and its stored value, what reaches the wire while on and after off, destruction, and the
// device id.
#include "platform/testing/FakeAnalyticsTransport.h"
#include "services/MachineId.h"
#include "services/UsageAnalytics.h"
#include "support/AnalyticsProbe.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace sonarglow;
using namespace sonarglow::test;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233");
// Reaches the code under test only as text: the factory in tuning() records it, and the fake
// transport takes the calls.
const QString kServer = QStringLiteral("http://127.0.0.1:9");

// Builds services whose kits send through one fake transport and wake often.
struct ServiceFixture {
    // Shared with the service's kit, so the recorded calls can still be read after the service is
    // destroyed.
    std::shared_ptr<FakeAnalyticsTransport> transport = std::make_shared<FakeAnalyticsTransport>();
    // Counts runs of the factory, which is how the tests see whether the kit was configured: 0
    // while a service has only been off, 1 after it was first on, however often it is switched
    // later.
    int transportsMade = 0;
    QString transportUrl;

    // The interval between settings requests is four times settingsHour: 25 ms gives one every 100
    // ms, while the default of 1 h gives four hours, so in most tests a second settings request
    // cannot come from the interval. The factory captures this fixture, so the fixture has to be
    // declared before the service and outlive it.
    UsageAnalytics::Tuning tuning(std::chrono::milliseconds updateInterval = 40ms,
                                  std::chrono::milliseconds settingsHour = 1h)
    {
        UsageAnalytics::Tuning result;
        result.updateInterval = updateInterval;
        result.settingsHour = settingsHour;
        result.transport = [this](const QString& url, std::chrono::milliseconds) {
            ++transportsMade;
            transportUrl = url;
            return transport;
        };
        return result;
    }

    std::unique_ptr<UsageAnalytics> make(std::chrono::milliseconds updateInterval = 40ms,
                                         std::chrono::milliseconds settingsHour = 1h)
    {
        return std::make_unique<UsageAnalytics>(kKey, kServer, tuning(updateInterval, settingsHour), nullptr);
    }

    // Session, event and detail requests as short texts such as "begin" or "details look=bars", in
    // recorded order. Settings requests go to another path and are left out, so their timing
    // cannot disturb the exact lists the tests compare.
    QStringList sent() const
    {
        QStringList summaries;
        for (const FakeAnalyticsTransport::Call& call : transport->calls("/i"))
            summaries << requestSummary(call.data);
        return summaries;
    }

    int settingsRequests() const { return int(transport->calls("/o/sdk").size()); }
};

// Opens the store anew on each call. QSettings objects on the same file share their values within
// a process, so a value set through a temporary is there for the service made next, and the
// service's own writes can be read back here.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quarrytone"),
                     QStringLiteral("sonarglow"));
}

} // namespace

// Each test builds its own fixture and service; what they share is the settings store, which
// init() empties, and the environment set once at the start.
class TestUsageAnalytics : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Has to come before the first QSettings: init() clears the store, and without the private
        // config home that would be the store of the user running the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // Set before any service exists, because the session begin carries it as _app_version.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    }
    // Runs before every test and every data row, so each starts without a stored switch value,
    // which the service takes as on.
    void init()
    {
        auto settings = store();
        settings.clear();
        settings.sync();
    }

    void freshStoreStartsOn()
    {
        ServiceFixture f;
        auto service = f.make();
        QVERIFY(service->enabled());
        // Compared without waiting: the transport is made within the constructor, while the
        // requests themselves come later from the kit's threads and have to be waited for.
        QCOMPARE(f.transportsMade, 1);
        QCOMPARE(f.transportUrl, kServer);
        QVERIFY(f.transport->waitForCalls(1, 30s, "/o/sdk"));
        QTRY_COMPARE_WITH_TIMEOUT(f.sent(), QStringList{"begin"}, 30000);

        // first() is valid here because the comparison above leaves the test unless a request has
        // arrived.
        const FormFields begin = parseForm(f.transport->calls("/i").first().data);
        QCOMPARE(begin.value("app_key"), kKey.toUtf8());
        QCOMPARE(begin.value("device_id"), machineId().toUtf8());
        const QJsonObject metrics = QJsonDocument::fromJson(begin.value("metrics")).object();
        QCOMPARE(metrics.value("_app_version").toString(), QStringLiteral("0.3.0"));
        QCOMPARE(metrics.value("_os").toString(), QSysInfo::productType());
        QCOMPARE(metrics.value("_os_version").toString(), QSysInfo::productVersion());
        QCOMPARE(metrics.value("_device").toString(), QSysInfo::prettyProductName());
        QCOMPARE(parseForm(f.transport->calls("/o/sdk").first().data).value("device_id"), machineId().toUtf8());
    }

    // Off at start: nothing reaches the kit. On configures it once; off and on again begin a
    // second session without configuring again.
    void switchedOnLaterConfiguresOnce()
    {
        // Stored before the service is made, since the constructor decides from it whether to
        // start the kit.
        store().setValue("analyticsEnabled", false);
        ServiceFixture f;
        auto service = f.make();
        QSignalSpy changes(service.get(), &Analytics::enabledChanged);
        QVERIFY(!service->enabled());
        service->event(QStringLiteral("launch"), {});
        service->property(QStringLiteral("look"), QStringLiteral("bars"));
        // Neither the event nor the property may configure the kit while the service is off.
        QCOMPARE(f.transportsMade, 0);

        service->setEnabled(true);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.last().first().toBool(), true);
        QCOMPARE(store().value("analyticsEnabled").toBool(), true);
        QCOMPARE(f.transportsMade, 1);
        QVERIFY(f.transport->waitForCalls(1, 30s, "/o/sdk"));
        QTRY_COMPARE_WITH_TIMEOUT(f.sent(), QStringList{"begin"}, 30000);

        service->setEnabled(false);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.last().first().toBool(), false);
        QCOMPARE(store().value("analyticsEnabled").toBool(), false);
        service->event(QStringLiteral("dropped"), {});
        // The whole list is compared, so "launch" from before the first switch-on or "dropped"
        // from after the switch-off would show up as an extra entry.
        QTRY_COMPARE_WITH_TIMEOUT(f.sent(), (QStringList{"begin", "end"}), 30000);

        service->setEnabled(true);
        // Still 1: switching on again reuses the configured kit and its transport.
        QCOMPARE(f.transportsMade, 1);
        QVERIFY(f.transport->waitForCalls(2, 30s, "/o/sdk")); // the settings request at once again
        QTRY_COMPARE_WITH_TIMEOUT(f.sent(), (QStringList{"begin", "end", "begin"}), 30000);
        QCOMPARE(changes.size(), 3);
    }

    void sameStateWritesAndEmitsNothing_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    // Setting the state the service already has must leave no trace. In the "on" row the key stays
    // absent, as on came from the default and was not written; in the "off" row the key is there
    // only because the test stored it.
    void sameStateWritesAndEmitsNothing()
    {
        QFETCH(bool, on);
        if (!on)
            store().setValue("analyticsEnabled", false);
        ServiceFixture f;
        auto service = f.make();
        QSignalSpy changes(service.get(), &Analytics::enabledChanged);
        service->setEnabled(on);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(store().contains("analyticsEnabled"), !on);
        QCOMPARE(f.transportsMade, on ? 1 : 0);
    }

    void eventsAndPropertiesOnTheWire()
    {
        ServiceFixture f;
        auto service = f.make();
        service->event(QStringLiteral("welcome_shown"), {{QStringLiteral("mode"), QStringLiteral("menu")}});
        service->event(QStringLiteral("source_picked"), {{QStringLiteral("specific"), true}});
        service->property(QStringLiteral("look"), QStringLiteral("bars"));
        service->event(QStringLiteral("launch"), {});
        // Neighbouring events share one request, and a property between events splits them, which
        // keeps the queued order: two events, then the details, then "launch" alone. The indexes
        // into calls below follow this list, with 0 as the session begin.
        QTRY_COMPARE_WITH_TIMEOUT(f.sent(), (QStringList{"begin", "events welcome_shown,source_picked",
                                                         "details look=bars", "events launch"}),
                                  5000);

        const QList<FakeAnalyticsTransport::Call> calls = f.transport->calls("/i");
        const QJsonArray events = eventsOf(calls[1].data);
        QCOMPARE(events[0].toObject().value("segmentation").toObject(), (QJsonObject{{"mode", "menu"}}));
        // A boolean segment value travels as the string "true", not as a JSON boolean.
        QCOMPARE(events[1].toObject().value("segmentation").toObject(), (QJsonObject{{"specific", "true"}}));
        QCOMPARE(events[0].toObject().value("count").toInt(), 1);
        // An event without segments leaves the field out instead of sending an empty object.
        QVERIFY(!eventsOf(calls[3].data)[0].toObject().contains("segmentation"));
        QCOMPARE(parseForm(calls[2].data).value("user_details"), QByteArray(R"({"custom":{"look":"bars"}})"));
    }

    // Off: what was queued while on goes out at the next wake, the session end last; then nothing,
    // neither over a wake nor over a settings interval.
    void offEndsAllTraffic()
    {
        ServiceFixture f;
        auto service = f.make(40ms, 25ms); // settings every 100 ms
        // A second settings request proves that the interval is running, so the silence checked at
        // the end means that switching off stopped it.
        QVERIFY(f.transport->waitForCalls(2, 30s, "/o/sdk"));
        service->event(QStringLiteral("look_changed"), {{QStringLiteral("look"), QStringLiteral("ring")}});
        service->setEnabled(false);
        service->event(QStringLiteral("after"), {});
        service->property(QStringLiteral("look"), QStringLiteral("lines"));
        // value() gives an empty string for an index outside the list, so polling is harmless even
        // while nothing has been sent and the index is -1.
        QTRY_COMPARE_WITH_TIMEOUT(f.sent().value(f.sent().size() - 1), QStringLiteral("end"), 30000);
        // Cut from the queued event onwards, the list must hold just that event and the session
        // end; the event and property given after switching off would appear here.
        QCOMPARE(f.sent().mid(f.sent().indexOf("events look_changed")), (QStringList{"events look_changed", "end"}));

        // Counted over all paths, so a late settings request would be noticed as well as a late
        // event.
        const int calls = int(f.transport->calls().size());
        QTest::qWait(400); // ten wakes and four settings intervals
        QCOMPARE(int(f.transport->calls().size()), calls);
    }

    // Stopping cuts the exchange in flight short; no thread of the kit outlives the service.
    void destructionWhileTheServerHangs()
    {
        ServiceFixture f;
        // Held before the service exists, so that its very first request already hangs.
        f.transport->hold();
        auto service = f.make();
        // Once the settings request is inside the transport, the kit is known to be running and an
        // exchange is in flight when the service is destroyed.
        QVERIFY(f.transport->waitForCalls(1, 30s, "/o/sdk"));
        QCOMPARE(kitThreadCount(), 2);
        service->event(QStringLiteral("launch"), {}); // returns while the server hangs
        service->property(QStringLiteral("look"), QStringLiteral("bars"));
        // The hold is never lifted, so the destructor itself has to break off the waiting call;
        // otherwise it would hang or leave a thread behind.
        service.reset();
        QVERIFY(kitThreadsGone());
        QCOMPARE(f.transport->waitingCalls(), 0);
    }

    // The session end queued by the destructor is not sent.
    void destructionLeavesTheSessionEndUnsent()
    {
        ServiceFixture f;
        auto service = f.make();
        // The session must have begun first, or there would be no end to leave unsent. Switching
        // off does send "end"; destruction does not wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(f.sent(), QStringList{"begin"}, 30000);
        service.reset();
        QCOMPARE(f.sent(), QStringList{"begin"});
    }

    void machineIdIsStableAndKeyed()
    {
        const QString id = machineId();
        // 64 lowercase hex digits are the 32 bytes of a SHA-256 digest.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(id).hasMatch());
        QCOMPARE(machineId(), id);
        // The id of this machine's text, and not its plain SHA-256.
        const QByteArray uniqueId = QSysInfo::machineUniqueId();
        // Some systems have no unique id; the device id then comes from other text, and these two
        // comparisons would not apply.
        if (!uniqueId.isEmpty()) {
            QCOMPARE(id, machineIdDigest(uniqueId));
            QVERIFY(id != QString::fromLatin1(QCryptographicHash::hash(uniqueId, QCryptographicHash::Sha256).toHex()));
        }
    }

    // Digests computed outside the program: openssl dgst -sha256 -mac HMAC -macopt hexkey:<key>.
    void machineIdVectors_data()
    {
        QTest::addColumn<QByteArray>("uniqueId");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("digest");

        // The unique id wins when there is one: host and address are given but do not enter the
        // text.
        QTest::newRow("machine id") << QByteArray("4c4c4544004e3510804bb4c04f4e4d32") << "myhost"
                                    << "52:54:00:12:34:56" << QByteArray("4c4c4544004e3510804bb4c04f4e4d32")
                                    << "05a0a59ae43be077eeb3b18e1987421a4307e2fe3b46a6d2b0925e6c8646f9f5";
        QTest::newRow("fallback: host and address") << QByteArray() << "myhost" << "52:54:00:12:34:56"
                                                    << QByteArray("myhost:52:54:00:12:34:56")
                                                    << "d2d3a70ba4bdd51674bd40114a643573e3c4a4ec97ba951e95c2770567938204";
        // The colon stays without an address, so "myhost" becomes "myhost:".
        QTest::newRow("fallback: no hardware address") << QByteArray() << "myhost" << QString()
                                                       << QByteArray("myhost:")
                                                       << "fe79a0c847776e72d8c40ac0c64409f5bded033769107cff12bac3acce730a8f";
    }
    void machineIdVectors()
    {
        QFETCH(QByteArray, uniqueId);
        QFETCH(QString, host);
        QFETCH(QString, address);
        QFETCH(QByteArray, text);
        QFETCH(QString, digest);
        QCOMPARE(machineIdText(uniqueId, host, address), text);
        // Hashes the expected text from the row, not the result of machineIdText(), so the digest
        // is checked independently of how the text is put together.
        QCOMPARE(machineIdDigest(text), digest);
    }
};

QTEST_GUILESS_MAIN(TestUsageAnalytics)
#include "tst_usageanalytics.moc"
