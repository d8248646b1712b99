// The analytics transport against servers of the test's own on 127.0.0.1: the two request forms,
// what counts as delivered, redirects, stalls, oversized replies and halting.
#include "platform/analytics/HttpTransport.h"
#include "support/LoopbackHttpServer.h"
#include "support/ResidentMemory.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <future>

using namespace sonarglow;
using sonarglow::test::LoopbackHttpServer;
using Route = LoopbackHttpServer::Route;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Route)

namespace {

// The transport runs on a thread of the kit's, never on the main thread.
std::future<HttpResponse> sendOnThread(HttpTransport& transport, bool post, const QByteArray& path,
                                       const QByteArray& data)
{
    // launch::async forces a separate thread; a deferred call would run inside get() on the
    // caller's own thread. Path and data are copied into the lambda, but the transport is captured
    // by reference and must outlive the call.
    return std::async(std::launch::async, [&transport, post, path, data] { return transport.send(post, path, data); });
}

// As sendOnThread, with the sending thread busy for 50 ms of every 100 ms while the exchange runs, so
// that the transfer goes on alone for a while again and again.
std::future<HttpResponse> sendOnBusyThread(HttpTransport& transport, const QByteArray& path, const QByteArray& data)
{
    return std::async(std::launch::async, [&transport, path, data] {
        const QEventLoop dispatcher; // gives this thread the event dispatcher that the timer needs
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(50); });
        busy.start(100);
        return transport.send(true, path, data);
    });
}

// Blocks the calling thread until the exchange ends. No event loop runs there meanwhile, so the
// server must be able to answer without one on that thread.
HttpResponse send(HttpTransport& transport, bool post, const QByteArray& path, const QByteArray& data)
{
    return sendOnThread(transport, post, path, data).get();
}

// The server's address without a path, as the transport takes it.
QString origin(const LoopbackHttpServer& server)
{
    return server.url(QString()).toString();
}

// What three bounded exchanges may add to the peak resident memory: a few MiB; the address sanitizer
// keeps freed blocks in quarantine, so every byte that passed through counts there.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxGrowth = 64 * 1024 * 1024;
#else
constexpr qint64 kMaxGrowth = 16 * 1024 * 1024;
#endif

} // namespace

class TestHttpTransport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other tests. A proxy configured on the machine could otherwise take the
    // loopback requests away from the test servers.
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void postForm()
    {
        LoopbackHttpServer server;
        // Shows the server's own message first, so that trouble there is not taken for a transport
        // failure.
        QVERIFY2(server.problem().isEmpty(), qPrintable(server.problem()));
        server.setRoute("/i", Route::answer(R"({"result":"Success"})"));
        HttpTransport transport(origin(server));
        // With post set, the data becomes the body and the path alone is the target; getForm shows
        // the other case.
        const HttpResponse response = send(transport, true, "/i", "app_key=k&begin_session=1");
        QVERIFY(response.success);
        QCOMPARE(response.data.toObject(), (QJsonObject{{"result", "Success"}}));

        const QList<LoopbackHttpServer::Request> requests = server.received();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].target, QByteArray("/i"));
        // The name is looked up in lower case, and the value must match exactly, so an added
        // charset parameter would fail the test.
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(requests[0].body, QByteArray("app_key=k&begin_session=1"));
    }

    void getForm()
    {
        LoopbackHttpServer server;
        // The route includes the query because the transport joins path and data with a question
        // mark in a GET. The body then has to be empty.
        server.setRoute("/o/sdk?app_key=k&method=sc", Route::answer("{}"));
        HttpTransport transport(origin(server));
        QVERIFY(send(transport, false, "/o/sdk", "app_key=k&method=sc").success);
        const QList<LoopbackHttpServer::Request> requests = server.received();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].target, QByteArray("/o/sdk?app_key=k&method=sc"));
        QVERIFY(requests[0].body.isEmpty());
    }

    // Success depends on the status and the reply's size, not on whether the body is JSON. The
    // data column tells apart an empty object, for a delivered reply without usable JSON, and a
    // null value, for a failure.
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QJsonValue>("data");

        const QByteArray ok = "200 OK";
        QTest::newRow("JSON object") << ok << QByteArray(R"({"c":{"eqs":5}})") << true
                                     << QJsonValue(QJsonObject{{"c", QJsonObject{{"eqs", 5}}}});
        QTest::newRow("JSON array") << ok << QByteArray("[1]") << true << QJsonValue(QJsonArray{1});
        QTest::newRow("not JSON: delivered, empty object") << ok << QByteArray("Success!") << true
                                                           << QJsonValue(QJsonObject());
        QTest::newRow("empty body") << ok << QByteArray() << true << QJsonValue(QJsonObject());
        // The body is valid JSON, yet a failed status discards it and leaves data null.
        QTest::newRow("server error") << QByteArray("500 Internal Server Error") << QByteArray(R"({"result":"no"})") << false << QJsonValue();
        // The limit is inclusive: exactly kMaxReplyBytes is still delivered, and one byte more
        // fails the whole exchange rather than cutting the reply short. The filler is not JSON, so
        // the delivered case gives an empty object.
        QTest::newRow("exactly 1 MiB") << ok << QByteArray(HttpTransport::kMaxReplyBytes, 'x') << true
                                       << QJsonValue(QJsonObject());
        QTest::newRow("over 1 MiB") << ok << QByteArray(HttpTransport::kMaxReplyBytes + 1, 'x') << false
                                    << QJsonValue();
    }
    void outcomes()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QJsonValue, data);
        LoopbackHttpServer server;
        server.setRoute("/i", Route::answer(body, status));
        HttpTransport transport(origin(server));
        const HttpResponse response = send(transport, true, "/i", "a=1");
        QCOMPARE(response.success, success);
        QCOMPARE(response.data, data);
    }

    // A body without end, or one announced larger than the bound, fails the exchange as any lost
    // connection does, long before the time-out, and only a small part of it is ever held in memory,
    // also while the sending thread is too busy to take the bytes for a while.
    void hugeReplyFailsWithTheMemoryBounded_data()
    {
        QTest::addColumn<Route>("route");
        Route chunked;
        chunked.mode = Route::Mode::Chunked;
        QTest::newRow("endless chunked body") << chunked;
        Route endless;
        endless.mode = Route::Mode::Endless;
        QTest::newRow("endless body until the connection closes") << endless;
        Route announced;
        announced.mode = Route::Mode::HeadOnly;
        announced.headers = {{"Content-Length", QByteArray::number(HttpTransport::kMaxReplyBytes + 1)}};
        QTest::newRow("announced over the bound, never sent") << announced;
    }
    void hugeReplyFailsWithTheMemoryBounded()
    {
        QFETCH(Route, route);
        LoopbackHttpServer server;
        server.setRoute("/i", route);
        HttpTransport transport(origin(server), 10min);
        test::resetPeakResidentMemory();
        const qint64 before = test::peakResidentMemory();
        QVERIFY(before > 0);
        for (int round = 0; round < 3; ++round) {
            std::future<HttpResponse> pending = sendOnBusyThread(transport, "/i", "a=1");
            auto release = qScopeGuard([&transport] { transport.halt(); }); // a failed wait ends the send
            QCOMPARE(pending.wait_for(60s), std::future_status::ready);
            release.dismiss();
            const HttpResponse response = pending.get();
            QVERIFY(!response.success);
            QVERIFY(response.data.isNull());
        }
        QCOMPARE(server.requests("/i"), 3);
        const qint64 growth = test::peakResidentMemory() - before;
        QVERIFY2(growth < kMaxGrowth, qPrintable(QString::number(growth)));
    }

    // The request carries the key and the device id, so it never follows a redirect elsewhere.
    void redirectToAnotherOriginFails_data()
    {
        QTest::addColumn<QByteArray>("status");
        // These two statuses tell a client to repeat the same method and body at the new address,
        // so following one would send the whole form there.
        QTest::newRow("307") << QByteArray("307 Temporary Redirect");
        QTest::newRow("308") << QByteArray("308 Permanent Redirect");
    }
    void redirectToAnotherOriginFails()
    {
        QFETCH(QByteArray, status);
        // This server would answer with success, so a followed redirect shows up both in the
        // response and in its list of requests. It differs from the first only by port, which is
        // enough to make it another origin.
        LoopbackHttpServer elsewhere;
        elsewhere.setRoute("/i", Route::answer("{}"));
        LoopbackHttpServer server;
        server.setRoute("/i", Route::answer(QByteArray(), status, {{"Location", elsewhere.url("/i").toEncoded()}}));
        HttpTransport transport(origin(server));
        const HttpResponse response = send(transport, true, "/i", "app_key=k&device_id=d");
        QVERIFY(!response.success);
        QCOMPARE(server.received().size(), 1);
        QVERIFY(elsewhere.received().isEmpty());
    }

    void stalledServerTimesOut()
    {
        LoopbackHttpServer server;
        server.setRoute("/i", Route::silent());
        // The short limit keeps the test quick; the default would apply without the second
        // argument.
        HttpTransport transport(origin(server), 300ms);
        const HttpResponse response = send(transport, true, "/i", "a=1");
        QVERIFY(!response.success);
        // One request means the server was reached and the wait for its answer failed. It also
        // shows that the transport does not try again after a timeout.
        QCOMPARE(server.requests("/i"), 1);
    }

    // halt() ends an exchange in flight at once and fails later ones without a connection.
    void haltEndsExchanges()
    {
        LoopbackHttpServer server;
        server.setRoute("/hang", Route::silent());
        server.setRoute("/i", Route::answer("{}"));
        HttpTransport transport(origin(server), 10min);
        std::future<HttpResponse> pending = sendOnThread(transport, true, "/hang", "a=1");
        QTRY_COMPARE_WITH_TIMEOUT(server.requests("/hang"), 1, 30000);
        transport.halt();
        QCOMPARE(pending.wait_for(60s), std::future_status::ready);
        QVERIFY(!pending.get().success);

        QVERIFY(!send(transport, true, "/i", "a=2").success);
        QCOMPARE(server.received().size(), 1);
        transport.resume();
        QVERIFY(send(transport, true, "/i", "a=3").success);
        QCOMPARE(server.received().last().body, QByteArray("a=3"));
    }

    // The rule is https to any named host, and plain http only to the machine itself, whether by
    // IPv4, IPv6 or the name localhost. The check takes just a URL and needs no transport object
    // or server, so the port numbers are arbitrary.
    void acceptedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://stats.example.org/i" << true;
        QTest::newRow("http to loopback") << "http://127.0.0.1:9/i" << true;
        QTest::newRow("http to localhost") << "http://localhost:9/i" << true;
        QTest::newRow("http to IPv6 loopback") << "http://[::1]:9/i" << true;
        QTest::newRow("http elsewhere") << "http://stats.example.org/i" << false;
        // An address on the local network is still another machine, so it counts as elsewhere.
        QTest::newRow("http to a private address") << "http://192.168.1.2/i" << false;
        // A loopback host does not make up for a scheme other than http or https.
        QTest::newRow("other scheme") << "ftp://127.0.0.1/i" << false;
        // Three slashes leave the host part empty, which is refused even with https.
        QTest::newRow("no host") << "https:///i" << false;
    }
    void acceptedUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(HttpTransport::isAcceptedUrl(QUrl(url)), accepted);
    }

    void refusedUrlFailsWithoutAConnection()
    {
        // The host lies in a range reserved for documentation. Plain http to a host that is not
        // loopback is what isAcceptedUrl turns down; the constructor still takes it, and the
        // refusal shows as a failed response from send.
        HttpTransport transport(QStringLiteral("http://192.0.2.1"));
        QVERIFY(!send(transport, true, "/i", "a=1").success);
    }
};

QTEST_GUILESS_MAIN(TestHttpTransport)
#include "tst_httptransport.moc"
