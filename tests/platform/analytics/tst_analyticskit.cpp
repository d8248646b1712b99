// The analytics kit against a scripted transport: queueing and packing, the send runs, the server's
// settings and lists, sessions, and its two threads started, switched and stopped.
#include "platform/analytics/AnalyticsKit.h"
#include "platform/testing/FakeAnalyticsTransport.h"
#include "support/AnalyticsProbe.h"

#include <QtTest>

#include <atomic>
#include <mutex>

using namespace sonarglow;
using namespace sonarglow::test;
using namespace std::chrono_literals;

namespace {

// Only hex digits, so form encoding leaves the key unchanged and serverSettingsRequest() can put
// it into the expected body as it stands.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
// The expected dow 6 and hour 20 in sessions(), and the literal timestamp in eventObjects(), are
// worked out from this instant, so they change with it.
constexpr qint64 kStart = 1718481600000; // 2024-06-15 20:00 UTC, a Saturday

// Text that does not parse as a JSON object gives an empty object here, so a slip in a test's JSON
// shows up as a reply without "c" and not as an error.
HttpResponse settingsReply(const QByteArray& json)
{
    return FakeAnalyticsTransport::success(QJsonDocument::fromJson(json).object());
}

// A kit on a fake transport, UTC and a clock the test moves; no threads unless started with them.
struct KitFixture {
    // Atomic because the kit's threads may read it while a test moves it. It stands before kit, so
    // it is destroyed after the kit whose lambda reads it.
    std::atomic<qint64> clock{kStart};
    // Shared with the kit, so a test can script the answers and still read the recorded calls
    // after the kit has used them.
    std::shared_ptr<FakeAnalyticsTransport> transport = std::make_shared<FakeAnalyticsTransport>();
    // The lambda holds this, so the fixture must stay where it was built; the atomic member
    // already rules out copying and moving it.
    AnalyticsKit kit{[this] { return clock.load(); }, QTimeZone("UTC")};

    // Later leaves the kit unstarted, for tests that must set up the transport or the intervals
    // before a thread makes its first request.
    enum Start { WithoutThreads, WithThreads, Later };

    // Everything is set before start(), so a thread finds the transport and the interval in place
    // from its first pass. The interval matters only with threads; other tests call update()
    // themselves.
    explicit KitFixture(Start start = WithoutThreads, std::chrono::milliseconds updateInterval = 30s)
    {
        kit.setDeviceId(QStringLiteral("device-1"));
        kit.setTransport(transport);
        // The three empty values do not reach the server: the metrics that sessions() expects hold
        // only the system, its version and the app version.
        kit.setMetrics({QStringLiteral("debian"), QStringLiteral("12"), QString(), QString(), QString(),
                        QStringLiteral("0.3.0")});
        kit.setUpdateInterval(updateInterval);
        if (start != Later)
            kit.start(kKey, start == WithThreads);
    }

    // The server's settings, applied through one settings exchange.
    void applySettings(const QByteArray& json)
    {
        transport->setAnswer([json](const FakeAnalyticsTransport::Call& call, int) {
            return call.path == "/o/sdk" ? settingsReply(json) : FakeAnalyticsTransport::success();
        });
        // Without threads the exchange is over when this call returns, so the settings are in
        // force and the answer can be replaced right after.
        kit.fetchServerSettings();
        transport->setAnswer([](const FakeAnalyticsTransport::Call&, int) { return FakeAnalyticsTransport::success(); });
    }

    // Requests from the oldest to the newest. Events that are not packed yet do not appear here;
    // queuedEventCount() counts those.
    QStringList queued() const
    {
        QStringList summaries;
        for (const QByteArray& body : kit.queuedRequests())
            summaries << requestSummary(body);
        return summaries;
    }

    // Each attempt on "/i" is listed, also one that was answered with a failure, so a request that
    // is sent again appears twice. Settings requests go to "/o/sdk" and are left out.
    QStringList sent() const
    {
        QStringList summaries;
        for (const FakeAnalyticsTransport::Call& call : transport->calls("/i"))
            summaries << requestSummary(call.data);
        return summaries;
    }

    // Queues `count` user-details requests numbered from `first`.
    void queueDetails(int count, int first = 0)
    {
        // Each call makes a request of its own, and the number in it shows which ones were
        // dropped, sent or kept. queueDetails(1, 10) queues just n=10.
        for (int i = first; i < first + count; ++i)
            kit.setCustomUserDetails({{QStringLiteral("n"), QString::number(i)}});
    }
};

// The summaries that queueDetails(count, first) should leave behind, with the arguments the other
// way round: numbered(2, 3) is n=2, n=3 and n=4.
QStringList numbered(int first, int count)
{
    QStringList summaries;
    for (int i = first; i < first + count; ++i)
        summaries << QStringLiteral("details n=%1").arg(i);
    return summaries;
}

} // namespace

// Each test builds its own KitFixture, so no queue or setting carries over. Tests without threads
// drive the kit by update() and fetchServerSettings() and can check at once; those with threads
// wait for calls on the transport.
class TestAnalyticsKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hundredthEventPacksAll()
    {
        KitFixture f;
        for (int i = 0; i < 99; ++i)
            f.kit.recordEvent(QStringLiteral("e%1").arg(i), 1);
        // One short of the default threshold of 100: the events wait by themselves and no request
        // exists yet.
        QCOMPARE(f.kit.queuedEventCount(), 99);
        QVERIFY(f.kit.queuedRequests().isEmpty());

        f.kit.recordEvent(QStringLiteral("e99"), 1);
        QCOMPARE(f.kit.queuedEventCount(), 0);
        const QByteArrayList requests = f.kit.queuedRequests();
        QCOMPARE(requests.size(), 1);
        const QJsonArray events = eventsOf(requests[0]);
        QCOMPARE(events.size(), 100);
        QCOMPARE(events.first().toObject().value("key").toString(), QStringLiteral("e0"));
        QCOMPARE(events.last().toObject().value("key").toString(), QStringLiteral("e99"));
        // The complete list of fields, so an added one fails the test too. Metrics and the SDK's
        // name belong to the session start alone.
        QCOMPARE(fieldNames(requests[0]),
                 (QByteArrayList{"app_key", "device_id", "dow", "events", "hour", "timestamp", "tz"}));
    }

    // Waiting events are packed ahead of the user details, so the server receives them before the
    // property change that came after them.
    void propertyPacksPendingEventsFirst()
    {
        KitFixture f;
        f.kit.recordEvent(QStringLiteral("a"), 1);
        f.kit.recordEvent(QStringLiteral("b"), {{QStringLiteral("k"), QStringLiteral("v")}}, 1);
        f.kit.setCustomUserDetails({{QStringLiteral("look"), QStringLiteral("bars")}});
        QCOMPARE(f.queued(), (QStringList{"events a,b", "details look=bars"}));
        QCOMPARE(f.kit.queuedEventCount(), 0);
    }

    void requestQueueDropsTheOldest()
    {
        KitFixture f;
        // One more than the default limit of 1000: n=0 is dropped to make room and n=1000, the
        // newest, stays.
        f.queueDetails(1001);
        const QStringList queued = f.queued();
        QCOMPARE(queued.size(), 1000);
        QCOMPARE(queued.first(), QStringLiteral("details n=1"));
        QCOMPARE(queued.last(), QStringLiteral("details n=1000"));
    }

    // One update() stops after 101 requests even if more wait, so 150 take two wakes: 101, then
    // 49.
    void aWakeSendsAtMost101InOrder()
    {
        KitFixture f;
        f.queueDetails(150);
        f.kit.update();
        QCOMPARE(f.sent(), numbered(0, 101));
        QCOMPARE(f.kit.queuedRequests().size(), 49);
        f.kit.update();
        // The transport keeps the calls of both wakes, so this covers all 150 and shows that none
        // was sent twice or skipped between the runs.
        QCOMPARE(f.sent(), numbered(0, 150));
        QVERIFY(f.kit.queuedRequests().isEmpty());
        for (const FakeAnalyticsTransport::Call& call : f.transport->calls())
            QVERIFY(call.post);
    }

    void aFailureEndsTheRunAndGoesFirstNextWake()
    {
        KitFixture f;
        f.queueDetails(5);
        // The index counts calls from 0 and goes on through the second wake, so only the first
        // attempt at n=2 fails; its repeat is call 3 and succeeds.
        f.transport->setAnswer([](const FakeAnalyticsTransport::Call&, int index) {
            return index == 2 ? FakeAnalyticsTransport::failure() : FakeAnalyticsTransport::success();
        });
        f.kit.update();
        QCOMPARE(f.sent(), numbered(0, 3)); // the third failed
        // The failed request keeps its place at the front, and n=3 and n=4 were not tried. Going
        // on past a failure would have delivered them out of order.
        QCOMPARE(f.queued(), numbered(2, 3));
        f.kit.update();
        QCOMPARE(f.sent(), numbered(0, 3) + numbered(2, 3));
        QVERIFY(f.kit.queuedRequests().isEmpty());
    }

    void aWakePacksTheWaitingEvents()
    {
        KitFixture f;
        f.kit.beginSession();
        f.kit.recordEvent(QStringLiteral("launch"), 1);
        // A single event is far below the packing threshold, so it is the wake that packs it,
        // behind the session start that was queued earlier.
        f.kit.update();
        QCOMPARE(f.sent(), (QStringList{"begin", "events launch"}));
    }

    void sessionEndFollowsItsEvents()
    {
        KitFixture f;
        f.kit.beginSession();
        f.kit.recordEvent(QStringLiteral("look_changed"), 1);
        // Ending the session packs the waiting events first; otherwise they would reach the server
        // after the end of the session they belong to.
        f.kit.endSession();
        QCOMPARE(f.queued(), (QStringList{"begin", "events look_changed", "end"}));
    }

    void sessions()
    {
        KitFixture f;
        QVERIFY(f.kit.beginSession());
        QVERIFY(!f.kit.beginSession());
        // 61.9 s, picked to tell cutting off from rounding: the duration below has to be 61, where
        // rounding would give 62.
        f.clock += 61'900;
        QVERIFY(f.kit.endSession());
        QVERIFY(!f.kit.endSession());
        const QByteArrayList requests = f.kit.queuedRequests();
        QCOMPARE(requests.size(), 2);

        const FormFields begin = parseForm(requests[0]);
        // parseForm() hands the names over in alphabetical order, so this checks which fields
        // exist and not their order in the body.
        QCOMPARE(begin.keys(), (QByteArrayList{"app_key", "begin_session", "device_id", "dow", "hour", "metrics",
                                               "sdk_name", "sdk_version", "timestamp", "tz"}));
        QCOMPARE(begin.value("app_key"), kKey.toUtf8());
        QCOMPARE(begin.value("device_id"), QByteArray("device-1"));
        QCOMPARE(begin.value("timestamp"), QByteArray::number(kStart));
        QCOMPARE(begin.value("dow"), QByteArray("6"));
        QCOMPARE(begin.value("hour"), QByteArray("20"));
        QCOMPARE(begin.value("tz"), QByteArray("0"));
        QCOMPARE(begin.value("metrics"), QByteArray(R"({"_app_version":"0.3.0","_os":"debian","_os_version":"12"})"));
        QCOMPARE(begin.value("sdk_name"), QByteArray("cpp-native-unknown"));
        QCOMPARE(begin.value("sdk_version"), QByteArray("26.1.1"));

        const FormFields end = parseForm(requests[1]);
        QCOMPARE(end.keys(), (QByteArrayList{"app_key", "device_id", "dow", "end_session", "hour",
                                             "session_duration", "timestamp", "tz"}));
        QCOMPARE(end.value("session_duration"), QByteArray("61"));
        // The request carries the time of endSession(), not that of the session's start.
        QCOMPARE(end.value("timestamp"), QByteArray::number(kStart + 61'900));
    }

    void eventObjects()
    {
        KitFixture f;
        // One hour on gives 1718481600000 + 3600000 = 1718485200000, the timestamp expected in the
        // event; the day stays Saturday, dow 6.
        f.clock += 3'600'000; // 21:00
        f.kit.recordEvent(QStringLiteral("source_picked"), {{QStringLiteral("specific"), QStringLiteral("true")}}, 1);
        f.kit.update();
        const QList<FakeAnalyticsTransport::Call> calls = f.transport->calls("/i");
        QCOMPARE(calls.size(), 1);
        // Compared as bytes, so the member order and the compact form count as well. The event has
        // its own day, hour and timestamp inside the request that carries it.
        QCOMPARE(parseForm(calls[0].data).value("events"),
                 QByteArray(R"([{"count":1,"dow":6,"hour":21,"key":"source_picked","segmentation":{"specific":"true"},)"
                            R"("timestamp":1718485200000}])"));
    }

    void serverSettingsRequest()
    {
        KitFixture f;
        f.kit.fetchServerSettings();
        const QList<FakeAnalyticsTransport::Call> calls = f.transport->calls();
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls[0].post);
        QCOMPARE(calls[0].path, QByteArray("/o/sdk"));
        // Checked as the raw body, since a parsed form would hide the escaping: the hyphen of
        // device-1 has to go out as %2D. This request has none of the time fields.
        QCOMPARE(calls[0].data, "app_key=" + kKey.toUtf8() + "&device_id=device%2D1&method=sc");
    }

    // Each row starts from a reply that set "eqs" 7 and "tracking" false, then applies `reply`.
    void serverSettingsReplies_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected"); // member=value pairs that differ from the defaults

        // The reply column goes unused in this row: a failure is answered without data, and the
        // earlier settings stay.
        QTest::newRow("failed") << false << QByteArray(R"({"c":{"eqs":5}})") << "eqs=7 tracking=false";
        QTest::newRow("no c") << true << QByteArray(R"({"eqs":5})") << "eqs=7 tracking=false";
        QTest::newRow("c not an object") << true << QByteArray(R"({"c":[1]})") << "eqs=7 tracking=false";
        QTest::newRow("body not an object") << true << QByteArray(R"([{"c":{"eqs":5}}])") << "eqs=7 tracking=false";
        // eqs falls from 7 to its default and so drops out of the expected text, while tracking
        // stays false because no member turns it on again.
        QTest::newRow("empty c: numbers back to defaults, switches stay") << true << QByteArray(R"({"c":{}})")
                                                                          << "tracking=false";
        QTest::newRow("unknown members ignored") << true << QByteArray(R"({"c":{"xyz":1,"eqs":3}})")
                                                 << "eqs=3 tracking=false";
        // tracking returns to true, its default, and is therefore not listed; the other six each
        // differ from theirs.
        QTest::newRow("switches") << true
                                  << QByteArray(R"({"c":{"tracking":true,"networking":false,"st":false,"cet":false,)"
                                           R"("vt":false,"lt":false,"crt":false}})")
                                  << "networking=false st=false cet=false vt=false lt=false crt=false";
        // Neither 1 nor "false" counts as a boolean, so both switches keep what they had: tracking
        // false, networking true.
        QTest::newRow("switch of the wrong type") << true << QByteArray(R"({"c":{"tracking":1,"networking":"false"}})")
                                                  << "tracking=false";
        QTest::newRow("numbers") << true << QByteArray(R"({"c":{"eqs":10,"rqs":20,"sui":30,"scui":12}})")
                                 << "eqs=10 rqs=20 sui=30 scui=12 tracking=false";
        QTest::newRow("rqs 0 keeps 1000") << true << QByteArray(R"({"c":{"rqs":0}})") << "tracking=false";
        // The hours between settings requests are capped at 720, which is 30 days.
        QTest::newRow("scui 1000 is 720") << true << QByteArray(R"({"c":{"scui":1000}})") << "scui=720 tracking=false";
        // 0 becomes 4 hours, the default, so describe() has nothing to print for it.
        QTest::newRow("scui 0 is 4") << true << QByteArray(R"({"c":{"scui":0}})") << "tracking=false";
        // An unusable number does not keep the earlier value as a mistyped switch does: eqs goes
        // from 7 to its default with -5.
        QTest::newRow("negative and text numbers") << true << QByteArray(R"({"c":{"eqs":-5,"rqs":"9","sui":null}})")
                                                   << "tracking=false";
        QTest::newRow("a fraction of a count rounds up") << true << QByteArray(R"({"c":{"eqs":0.5}})")
                                                         << "eqs=1 tracking=false";
        // The 3 in "eb" is skipped and its neighbour x kept; the text in "upw" gives no list at
        // all, and the empty "sw" prints nothing.
        QTest::newRow("lists") << true
                               << QByteArray(R"({"c":{"eb":["x",3],"ew":["y"],"upb":["p"],"upw":"notalist",)"
                                        R"("sb":["s"],"sw":[],"esb":{"e":["t"]},"esw":{"f":["u"]}}})")
                               << "eb=x ew=y upb=p sb=s esb.e=t esw.f=u tracking=false";
    }
    void serverSettingsReplies()
    {
        QFETCH(bool, success);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        KitFixture f;
        // Starting away from the defaults lets a row tell a setting that was kept from one that
        // was reset.
        f.applySettings(R"({"c":{"eqs":7,"tracking":false}})");
        // The row with an array as its body must reach the kit as an array: object() on such a
        // document gives an empty object, which would test a different case.
        const QJsonValue data = QJsonDocument::fromJson(reply).isArray()
            ? QJsonValue(QJsonDocument::fromJson(reply).array())
            : QJsonValue(QJsonDocument::fromJson(reply).object());
        // Capturing by reference is enough, as the kit has no threads here and calls this only
        // within fetchServerSettings() below.
        f.transport->setAnswer([&](const FakeAnalyticsTransport::Call&, int) {
            return success ? FakeAnalyticsTransport::success(data) : FakeAnalyticsTransport::failure();
        });
        f.kit.fetchServerSettings();
        QCOMPARE(describe(f.kit.serverConfig()), expected);
    }

    // What the server's switches and numbers do to recording, queueing and sending.
    void serverSettingsEffects()
    {
        {
            KitFixture f; // "tracking" off: nothing new is queued
            f.applySettings(R"({"c":{"tracking":false}})");
            f.kit.beginSession();
            f.kit.setCustomUserDetails({{QStringLiteral("look"), QStringLiteral("bars")}});
            QVERIFY(f.kit.queuedRequests().isEmpty());
        }
        {
            KitFixture f; // "networking" off: requests queue up to the limit, oldest dropped, none is sent
            f.applySettings(R"({"c":{"networking":false,"rqs":3}})");
            // With a limit of 3, n=0 and n=1 are pushed out by n=3 and n=4, which leaves n=2 to
            // n=4 even though nothing can be sent.
            f.queueDetails(5);
            f.kit.update();
            QVERIFY(f.sent().isEmpty());
            QCOMPARE(f.queued(), numbered(2, 3));
        }
        {
            KitFixture f; // "st" off: sessions are refused
            f.applySettings(R"({"c":{"st":false}})");
            QVERIFY(!f.kit.beginSession());
            QVERIFY(f.kit.queuedRequests().isEmpty());
        }
        {
            KitFixture f; // "cet" off: events are dropped when recorded
            f.applySettings(R"({"c":{"cet":false}})");
            f.kit.recordEvent(QStringLiteral("launch"), 1);
            QCOMPARE(f.kit.queuedEventCount(), 0);
        }
        {
            KitFixture f; // "eqs" 3: the third event packs
            f.applySettings(R"({"c":{"eqs":3}})");
            for (const char* key : {"a", "b", "c", "d"})
                f.kit.recordEvent(QString::fromLatin1(key), 1);
            // The third event empties the waiting list into a request, and d starts the next
            // batch, hence the count of 1 below.
            QCOMPARE(f.queued(), QStringList{"events a,b,c"});
            QCOMPARE(f.kit.queuedEventCount(), 1);
        }
        {
            KitFixture f; // a lower "rqs" trims the queue at the next request
            f.queueDetails(10);
            f.applySettings(R"({"c":{"rqs":4}})");
            // The eleventh request, n=10, meets the limit of 4, so n=0 to n=6 go and n=7 to n=10
            // remain.
            f.queueDetails(1, 10);
            QCOMPARE(f.queued(), numbered(7, 4));
        }
    }

    // Allow and block lists are set together for each kind of name. A name passes only if the
    // allow list has it and the block list has not: event b is on both and falls, event c is on
    // neither and falls.
    void lists()
    {
        KitFixture f;
        f.applySettings(R"({"c":{"ew":["a","b","e1","e2","e3"],"eb":["b"],"upw":["look","os"],"upb":["os"],)"
                        R"("sw":["k1","k2","x"],"sb":["x"],"esw":{"e1":["k1"]},"esb":{"e2":["k2"]}}})");
        // Each event gets the same four entries, so differences in what is kept come from the
        // lists alone. For all events x is blocked and y is not allowed.
        const QMap<QString, QString> segmentation{{QStringLiteral("k1"), QStringLiteral("1")},
                                                  {QStringLiteral("k2"), QStringLiteral("2")},
                                                  {QStringLiteral("x"), QStringLiteral("3")},
                                                  {QStringLiteral("y"), QStringLiteral("4")}};
        for (const char* key : {"a", "b", "c", "e1", "e2", "e3"})
            f.kit.recordEvent(QString::fromLatin1(key), segmentation, 1);
        // Every user property rejected: nothing happens, the events stay unpacked.
        f.kit.setCustomUserDetails({{QStringLiteral("os"), QStringLiteral("debian")}});
        // os is on both property lists, so the call ends before it would pack the events; they are
        // still waiting for the next call.
        QVERIFY(f.kit.queuedRequests().isEmpty());
        f.kit.setCustomUserDetails({{QStringLiteral("look"), QStringLiteral("ring")},
                                    {QStringLiteral("os"), QStringLiteral("debian")},
                                    {QStringLiteral("gradient"), QStringLiteral("ember")}});
        // Only look is left of the three properties, since gradient is not on the allow list. This
        // call does pack the events, ahead of its own request.
        QCOMPARE(f.queued(), (QStringList{"events a,e1,e2,e3", "details look=ring"}));

        QStringList kept;
        for (const QJsonValue& event : eventsOf(f.kit.queuedRequests().first())) {
            const QJsonObject object = event.toObject();
            kept << object.value("key").toString() + ":" + object.value("segmentation").toObject().keys().join('+');
        }
        // The lists for one event narrow the general ones further: e1 allows k1 alone, e2 blocks
        // k2, and a and e3 have no lists of their own and keep both.
        QCOMPARE(kept, (QStringList{"a:k1+k2", "e1:k1", "e2:k1", "e3:k1+k2"}));
    }

    void stoppedKitRecordsNothing()
    {
        KitFixture f;
        f.kit.stop();
        QVERIFY(!f.kit.isStarted());
        f.kit.recordEvent(QStringLiteral("a"), 1);
        f.kit.setCustomUserDetails({{QStringLiteral("look"), QStringLiteral("bars")}});
        QVERIFY(!f.kit.beginSession());
        QCOMPARE(f.kit.queuedEventCount(), 0);
        QVERIFY(f.kit.queuedRequests().isEmpty());
    }

    void threadsRunStopAndStartAgain()
    {
        // The thread helpers are not tied to one kit, so threads left from an earlier test would
        // spoil the count of 2 below.
        QVERIFY(kitThreadsGone());
        KitFixture f(KitFixture::WithThreads, 20ms);
        // Starting a kit that already runs is refused.
        QVERIFY(!f.kit.start(kKey));
        QVERIFY(f.transport->waitForCalls(1, 30s, "/o/sdk"));
        // Counted only after the first settings request has arrived, which shows that the settings
        // thread is up; the other thread sends the queue.
        QCOMPARE(kitThreadCount(), 2);
        f.kit.beginSession();
        QVERIFY(f.transport->waitForCalls(1, 30s, "/i"));

        f.kit.stop();
        QVERIFY(kitThreadsGone());
        // What is recorded between stop() and the next start is dropped, not saved up: the list of
        // sent requests at the end has no trace of it.
        f.kit.recordEvent(QStringLiteral("dropped"), 1);
        f.kit.setCustomUserDetails({{QStringLiteral("look"), QStringLiteral("bars")}});
        QCOMPARE(f.kit.queuedEventCount(), 0);
        QVERIFY(f.kit.queuedRequests().isEmpty());

        QVERIFY(f.kit.start(kKey));
        // The transport goes on counting over the restart. With the default of 4 hours between
        // requests, the second one can only come from the new start.
        QVERIFY(f.transport->waitForCalls(2, 30s, "/o/sdk"));
        f.kit.setCustomUserDetails({{QStringLiteral("look"), QStringLiteral("ring")}});
        QVERIFY(f.transport->waitForCalls(2, 30s, "/i"));
        QCOMPARE(f.sent(), (QStringList{"begin", "details look=ring"}));
    }

    // A server that takes requests and never answers holds neither stop() nor the settings switch.
    void stopCutsHangingExchangesShort()
    {
        // Started later so that hold() is in force before the settings thread sends its first
        // request.
        KitFixture f(KitFixture::Later);
        f.transport->hold();
        f.kit.start(kKey, true);
        QVERIFY(f.transport->waitForCalls(1, 30s, "/o/sdk"));
        f.kit.stopServerSettings(); // returns while the request hangs
        f.kit.startServerSettings();
        // Off and on again while a request hangs opens no second one beside it.
        QCOMPARE(f.transport->waitingCalls(), 1);
        f.kit.beginSession();
        f.kit.stop();
        QVERIFY(kitThreadsGone());
        // The transport has let go of the hanging call too, so no thread is left inside it.
        QCOMPARE(f.transport->waitingCalls(), 0);
        QCOMPARE(f.queued(), QStringList{"begin"}); // the session start waits for the next start
    }

    // A server asking for its settings again after next to no time is asked once a minute.
    void settingsIntervalHasAFloorOfOneMinute()
    {
        KitFixture f(KitFixture::Later);
        f.kit.setSettingsHour(60s); // a minute lasts 1 s
        // Keeps the sending thread's timed wakes out of the test, which looks at settings requests
        // only.
        f.kit.setUpdateInterval(1h);
        // The answer runs on a thread of the kit, so the list of times is shared between threads
        // and needs the lock.
        std::mutex lock;
        QList<std::chrono::steady_clock::time_point> asked;
        f.transport->setAnswer([&](const FakeAnalyticsTransport::Call& call, int) {
            if (call.path != "/o/sdk")
                return FakeAnalyticsTransport::success();
            const std::lock_guard guard(lock);
            asked << std::chrono::steady_clock::now();
            // 1e-9 of a 60 s hour is 60 ns, far below the minute of 1 s that has to hold instead.
            return settingsReply(R"({"c":{"scui":1e-9}})");
        });
        f.kit.start(kKey, true);
        QVERIFY(f.transport->waitForCalls(3, 30s, "/o/sdk"));
        // The answer refers to lock and asked, which are destroyed before f. Stopping here ends
        // the threads that could still call it.
        f.kit.stop();
        const std::lock_guard guard(lock);
        for (qsizetype i = 1; i < asked.size(); ++i)
            QVERIFY2(asked[i] - asked[i - 1] >= 1s, qPrintable(QString::number(i)));
    }

    void settingsSwitch()
    {
        KitFixture f(KitFixture::Later);
        f.kit.setSettingsHour(20ms); // every 4 × 20 ms
        f.kit.setUpdateInterval(1h);
        f.kit.start(kKey, true);
        // Three requests show that the thread repeats by itself and not just once at the start.
        QVERIFY(f.transport->waitForCalls(3, 30s, "/o/sdk"));
        f.kit.stopServerSettings();
        QTRY_COMPARE_WITH_TIMEOUT(kitThreadCount(), 1, 30000); // the settings thread ended
        // Taken only once the settings thread has ended, as a request still under way could raise
        // the number afterwards.
        const int before = int(f.transport->calls("/o/sdk").size());
        // Long enough for two more intervals of 80 ms, so a thread that went on asking would be
        // noticed.
        QTest::qWait(200);
        QCOMPARE(int(f.transport->calls("/o/sdk").size()), before);

        // On again: a request at once; in flight when switched off and on, it asks again at once.
        f.transport->hold();
        f.kit.startServerSettings();
        QVERIFY(f.transport->waitForCalls(before + 1, 30s, "/o/sdk"));
        // The request is held by the transport at this point, so the switch goes off and on while
        // the thread is still busy with it.
        f.kit.stopServerSettings();
        f.kit.startServerSettings();
        f.transport->release();
        QVERIFY(f.transport->waitForCalls(before + 2, 30s, "/o/sdk"));
        // Back to two threads: switching during a request leaves no additional settings thread
        // behind.
        QTRY_COMPARE_WITH_TIMEOUT(kitThreadCount(), 2, 30000);
    }

private:
    // Writes out only what differs from the defaults, in a fixed order with tracking last. The
    // expected texts of serverSettingsReplies_data() follow this order, so a new member needs its
    // place in both.
    static QString describe(const AnalyticsServerConfig& config)
    {
        QStringList parts;
        const AnalyticsServerConfig defaults;
        const auto flag = [&](const char* name, bool value, bool fallback) {
            if (value != fallback)
                parts << QStringLiteral("%1=%2").arg(QLatin1String(name), value ? "true" : "false");
        };
        // The number is printed in its shortest form, so a double of 10 reads "10" and matches the
        // expected text.
        const auto number = [&](const char* name, double value, double fallback) {
            if (value != fallback)
                parts << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value);
        };
        const auto list = [&](const char* name, const QSet<QString>& names) {
            if (!names.isEmpty()) {
                QStringList sorted = names.values();
                // A QSet has no defined order, so without sorting the text could change from run
                // to run.
                sorted.sort();
                parts << QStringLiteral("%1=%2").arg(QLatin1String(name), sorted.join(','));
            }
        };
        number("eqs", config.eventQueueThreshold, defaults.eventQueueThreshold);
        number("rqs", config.requestQueueLimit, defaults.requestQueueLimit);
        number("sui", config.sessionUpdateSeconds, defaults.sessionUpdateSeconds);
        number("scui", config.settingsIntervalHours, defaults.settingsIntervalHours);
        flag("networking", config.networking, true);
        flag("st", config.sessions, true);
        flag("cet", config.customEvents, true);
        flag("vt", config.views, true);
        flag("lt", config.locations, true);
        flag("crt", config.crashes, true);
        list("eb", config.events.block);
        list("ew", config.events.allow);
        list("upb", config.userProperties.block);
        list("upw", config.userProperties.allow);
        list("sb", config.segmentation.block);
        list("sw", config.segmentation.allow);
        QStringList events = config.eventSegmentation.keys();
        events.sort();
        for (const QString& event : events) {
            // The temporary string behind qPrintable() lives until the call has returned, which is
            // as long as list() uses the pointer.
            list(qPrintable("esb." + event), config.eventSegmentation.value(event).block);
            list(qPrintable("esw." + event), config.eventSegmentation.value(event).allow);
        }
        flag("tracking", config.tracking, true);
        return parts.join(' ');
    }
};

// Runs with a QCoreApplication: no display is needed, yet the event loop behind qWait() and the
// QTRY macros is there.
QTEST_GUILESS_MAIN(TestAnalyticsKit)
#include "tst_analyticskit.moc"
