// The welcome window's network: only https to the site host or its subdomains leaves the program,
// redirects come back to the caller hop by hop, a transfer that stalls ends, and one whose body passes
// its bound is cut off.
#include "qml/SiteNetworkAccess.h"
#include "qml/SiteNetworkAccessFactory.h"

#include "support/LoopbackHttpServer.h"
#include "support/ResidentMemory.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace sonarglow;
using sonarglow::test::LoopbackHttpServer;
using Route = LoopbackHttpServer::Route;

// Lets a Route be stored as a metatype, which the "route" column and the QFETCH in
// bodyPastItsBoundFails need.
Q_DECLARE_METATYPE(LoopbackHttpServer::Route)

namespace {

// Waits for the reply to end; false when it does not within the time.
bool finishes(QNetworkReply* reply, int timeoutMs = 10000)
{
    // A reply that has already ended does not emit finished again, so waiting for it would use up
    // the whole timeout and return false.
    if (reply->isFinished())
        return true;
    // No event is processed between the check above and this spy, so an end signalled in this
    // thread cannot slip in between.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait(timeoutMs);
}

} // namespace

class SiteNetworkAccessTest : public QObject {
    Q_OBJECT
private:
    // Both servers live for the whole run and are shared by the tests. Routes set by one test are
    // still there in the next, and request counts carry on, so tests compare against a count taken
    // beforehand or use a path of their own.
    std::unique_ptr<LoopbackHttpServer> m_site;
    std::unique_ptr<LoopbackHttpServer> m_cdn;

    SiteNetworkAccess::Routes routes() const
    {
        return {{QStringLiteral("https://site.test"), m_site->origin()},
                {QStringLiteral("https://cdn.site.test"), m_cdn->origin()}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Keeps a configured proxy from getting between the requests and the loopback servers.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        m_site = std::make_unique<LoopbackHttpServer>();
        m_cdn = std::make_unique<LoopbackHttpServer>();
        // A failure here ends the run before any test: Qt Test skips the test functions when
        // initTestCase fails.
        QVERIFY2(m_site->problem().isEmpty(), qPrintable(m_site->problem()));
        QVERIFY2(m_cdn->problem().isEmpty(), qPrintable(m_cdn->problem()));
        // The same path has a different body on each server, so refusesAllButTheSite can tell
        // which of the two answered.
        m_site->setRoute("/hello", Route::answer("from the site"));
        m_cdn->setRoute("/hello", Route::answer("from the subdomain"));
    }

    void siteAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("siteHost");
        QTest::addColumn<bool>("site");
        QTest::newRow("the host") << "https://site.test/a" << "site.test" << true;
        QTest::newRow("a subdomain") << "https://cdn.site.test/a" << "site.test" << true;
        QTest::newRow("www") << "https://www.site.test/" << "site.test" << true;
        QTest::newRow("upper-case host") << "https://CDN.Site.Test/a" << "site.test" << true;
        QTest::newRow("with a port") << "https://site.test:8443/a" << "site.test" << true;
        QTest::newRow("http") << "http://site.test/a" << "site.test" << false;
        QTest::newRow("upper-case scheme is still https") << "HTTPS://site.test/a" << "site.test" << true;
        // "evilsite.test" ends with "site.test", so a bare suffix comparison would accept it. A
        // subdomain needs the dot in front of the site host.
        QTest::newRow("ends with the host, no dot") << "https://evilsite.test/a" << "site.test" << false;
        // The site host stands at the front here; what counts is the end of the host name, which
        // is evil.test.
        QTest::newRow("the host as a subdomain of another") << "https://site.test.evil.test/a" << "site.test" << false;
        QTest::newRow("another host") << "https://other.test/a" << "site.test" << false;
        QTest::newRow("file") << "file:///etc/passwd" << "site.test" << false;
        QTest::newRow("no site host") << "https://site.test/a" << "" << false;
        // With neither a site host nor a host in the address, comparing the two for equality would
        // find a match; the row expects none.
        QTest::newRow("no site host, no host") << "https:///a" << "" << false;
        // What stands before the @ is a user name, so the host of this address is other.test.
        QTest::newRow("user info does not change the host") << "https://site.test@other.test/" << "site.test" << false;
    }

    void siteAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, siteHost);
        QFETCH(bool, site);
        // QUrl lower-cases the scheme and the host when it parses, so the upper-case rows reach
        // the check as "https" and "cdn.site.test".
        QCOMPARE(SiteNetworkAccess::isSiteAddress(QUrl(url, QUrl::TolerantMode), siteHost), site);
    }

    // What leaves the program: the routed site and subdomain do, everything else fails at once with
    // "access denied" and reaches no server.
    void refusesAllButTheSite_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("body"); // empty: refused
        QTest::newRow("the site") << "https://site.test/hello" << "from the site";
        QTest::newRow("a subdomain") << "https://cdn.site.test/hello" << "from the subdomain";
        QTest::newRow("http to the site") << "http://site.test/hello" << "";
        QTest::newRow("another host") << "https://other.test/hello" << "";
        // Being on the loopback interface is not enough: this address is none of those the routes
        // lead to, unlike the one in routedAddressCountsAsTheSite.
        QTest::newRow("loopback, not routed") << "http://127.0.0.2:1/hello" << "";
        QTest::newRow("ftp") << "ftp://site.test/hello" << "";
        // A data address needs no server and Qt would normally answer it by itself, so the
        // unchanged request counts alone would not show that it was refused; the error does.
        QTest::newRow("data") << "data:text/plain,hello" << "";
    }

    void refusesAllButTheSite()
    {
        QFETCH(QString, url);
        QFETCH(QString, body);
        SiteNetworkAccess network(QStringLiteral("site.test"), routes(), SiteNetworkAccess::kIdleTimeoutMs, nullptr);
        // Counts over both servers, since a refused request must not turn up at the wrong one
        // either.
        const int before = m_site->received().size() + m_cdn->received().size();
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
        QVERIFY(finishes(reply.get()));
        if (body.isEmpty()) {
            QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
            QCOMPARE(reply->readAll(), QByteArray());
            QCOMPARE(m_site->received().size() + m_cdn->received().size(), before);
        } else {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(QString::fromUtf8(reply->readAll()), body);
        }
    }

    void noSiteHostRefusesEverything()
    {
        // Goes through the factory, the way a QML engine gets its manager. The routes are still
        // given, so a request let through by mistake would reach m_site and raise its count.
        SiteNetworkAccessFactory factory(QString(), routes());
        std::unique_ptr<QNetworkAccessManager> network(factory.create(nullptr));
        const int before = m_site->requests("/hello");
        std::unique_ptr<QNetworkReply> reply(network->get(QNetworkRequest(QUrl("https://site.test/hello"))));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
        QCOMPARE(m_site->requests("/hello"), before);
    }

    void resourcesStayLocal()
    {
        // No routes are needed: a qrc address is read from the program's own resources, and it is
        // let through although it is not an address of the site.
        SiteNetworkAccess network(QStringLiteral("site.test"), {}, SiteNetworkAccess::kIdleTimeoutMs, nullptr);
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl("qrc:/qt/qml/sonarglow/qmldir"))));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // Looks at the content too, so that an empty reply without an error does not pass.
        QVERIFY(reply->readAll().startsWith("module sonarglow"));
    }

    // A redirect is the caller's to follow: the reply ends with its target, and the target is not
    // fetched, even on the site itself and even when the request asked for redirects to be followed.
    void redirectsComeBackToTheCaller()
    {
        m_site->setRoute("/moved", Route::answer("", "302 Found", {{"Location", "https://site.test/hello"}}));
        SiteNetworkAccess network(QStringLiteral("site.test"), routes(), SiteNetworkAccess::kIdleTimeoutMs, nullptr);
        QNetworkRequest request(QUrl("https://site.test/moved"));
        // This policy lets Qt follow a redirect from https to https by itself, so the 302 below
        // shows that the manager overrides what the request asks for.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // Other tests fetch /hello as well, so only a change from this count would mean that the
        // target was fetched.
        const int before = m_site->requests("/hello");
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
        QCOMPARE(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(), QUrl("https://site.test/hello"));
        QCOMPARE(m_site->requests("/hello"), before);
    }

    // The loopback address a route leads to counts as the site, so a hop resolved against a routed
    // reply's own address (as XMLHttpRequest resolves a relative redirect) stays on the site.
    void routedAddressCountsAsTheSite()
    {
        SiteNetworkAccess network(QStringLiteral("site.test"), routes(), SiteNetworkAccess::kIdleTimeoutMs, nullptr);
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(m_site->url("/hello"))));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("from the site"));
    }

    void stalledTransferEnds()
    {
        m_site->setRoute("/stall", Route::silent());
        // An idle limit of 300 ms against a wait of 10 seconds: the reply has to be ended by the
        // limit, well before finishes gives up.
        SiteNetworkAccess network(QStringLiteral("site.test"), routes(), 300, nullptr);
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl("https://site.test/stall"))));
        QVERIFY(finishes(reply.get(), 10000));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // One request at the server shows that the reply failed after it was sent, not by being
        // refused beforehand, and that it was not sent again.
        QCOMPARE(m_site->requests("/stall"), 1);
    }

    // A body past its bound fails the reply without a status or a body, as a lost connection does; a
    // request may set a bound of its own.
    void bodyPastItsBoundFails_data()
    {
        QTest::addColumn<Route>("route");
        // An invalid QVariant means that the request sets no bound, so the manager's
        // kMaxReplyBytes applies.
        QTest::addColumn<QVariant>("bound");
        QTest::addColumn<bool>("fails");
        Route chunked;
        chunked.mode = Route::Mode::Chunked;
        Route declared;
        declared.mode = Route::Mode::HeadOnly;
        // One byte more than the default bound, the smallest declared length that has to fail.
        declared.headers = {{"Content-Length", QByteArray::number(SiteNetworkAccess::kMaxReplyBytes + 1)}};
        // 200 KiB is 204800 bytes: past the 100 KiB bound of one row (102400 bytes), within the 8
        // MiB bound of the next.
        const QByteArray body(200 * 1024, 'x');
        QTest::newRow("endless chunked body") << chunked << QVariant() << true;
        QTest::newRow("declared length past the bound") << declared << QVariant() << true;
        QTest::newRow("past the request's own bound") << Route::answer(body) << QVariant(qint64(100 * 1024)) << true;
        QTest::newRow("within the request's own bound")
            << Route::answer(body) << QVariant(qint64(8 * 1024 * 1024)) << false;
        QTest::newRow("within the bound") << Route::answer(body) << QVariant() << false;
    }

    void bodyPastItsBoundFails()
    {
        QFETCH(Route, route);
        QFETCH(QVariant, bound);
        QFETCH(bool, fails);
        // Gives each row a route of its own on the shared server: "within the bound" becomes
        // /bound-within-the-bound.
        const QByteArray path = "/bound-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        m_site->setRoute(path, route);
        // The long idle limit keeps a slow machine from failing a row through the stall timeout
        // instead of the bound.
        SiteNetworkAccess network(QStringLiteral("site.test"), routes(), 30000, nullptr);
        QNetworkRequest request(QUrl("https://site.test" + QString::fromLatin1(path)));
        if (bound.isValid())
            request.setAttribute(SiteNetworkAccess::kMaxBytesAttribute, bound);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QByteArray body;
        // Takes the body in pieces while it arrives, as a reading caller does; the readAll after
        // the wait fetches what came after the last signal.
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { body += reply->readAll(); });
        QVERIFY(finishes(reply.get(), 30000));
        body += reply->readAll();
        if (!fails) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QCOMPARE(body.size(), route.body.size());
            return;
        }
        QCOMPARE(reply->error(), QNetworkReply::UnknownContentError);
        // A caller must not take a cut-off answer for a good one, so not even a status that had
        // already arrived may show. XMLHttpRequest then reports status 0, which
        // endlessAnswerKeepsTheMemoryBounded relies on.
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        QVERIFY(reply->readAll().isEmpty());
    }

    // The manager deletes the replies it holds when it goes, the bounded one and the one it reads.
    void managerGoneWithARequestInFlight()
    {
        m_site->setRoute("/pending", Route::silent());
        auto* network = new SiteNetworkAccess(QStringLiteral("site.test"), routes(), 30000, nullptr);
        // The QPointer turns null when the reply is destroyed, so the test can look at it after
        // the manager is gone without touching freed memory.
        const QPointer<QNetworkReply> reply = network->get(QNetworkRequest(QUrl("https://site.test/pending")));
        // Waits until the server has the request, so that the manager is deleted in the middle of
        // a transfer and not before it began.
        QTRY_COMPARE_WITH_TIMEOUT(m_site->requests("/pending"), 1, 30000);
        delete network;
        QVERIFY(reply.isNull());
    }

    void endlessAnswerKeepsTheMemoryBounded_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("the catalogue's GET") << QStringLiteral("GET") << QStringLiteral("/api/v1/store");
        // A POST starts its transfer only from the event loop, after the reply was made.
        QTest::newRow("the sign-up's POST") << QStringLiteral("POST") << QStringLiteral("/api/newsletter/signup");
    }

    // A request as the welcome window makes it, over an answer without end, while the main thread is
    // too busy to take the bytes for a while: the request ends without a status and the program stays
    // small.
    void endlessAnswerKeepsTheMemoryBounded()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        Route chunked;
        chunked.mode = Route::Mode::Chunked;
        m_site->setRoute(path.toUtf8(), chunked);
        // Declared before the engine, and so destroyed after it: the engine does not own the
        // factory and must not outlive it.
        SiteNetworkAccessFactory factory(QStringLiteral("site.test"), routes());
        QQmlEngine engine;
        engine.setNetworkAccessManagerFactory(&factory);
        QQmlComponent component(&engine);
        // A status of -1 means that no answer has ended yet. The length is set before the status,
        // so once the test sees a new status, the length belongs to the same request.
        component.setData(R"(
            import QtQuick
            QtObject {
                property int status: -1
                property int length: -1
                function load(method, url) {
                    const request = new XMLHttpRequest()
                    request.open(method, url)
                    request.onreadystatechange = function() {
                        if (request.readyState !== XMLHttpRequest.DONE)
                            return
                        length = request.responseText.length
                        status = request.status
                    }
                    request.send()
                }
            })", QUrl("qrc:/catalogue.qml"));
        std::unique_ptr<QObject> catalogue(component.create());
        QVERIFY2(catalogue, qPrintable(component.errorString()));

        // Reset only after the engine and the component are loaded, so that their memory does not
        // count as growth.
        test::resetPeakResidentMemory();
        const qint64 before = test::peakResidentMemory();
        QVERIFY(before > 0);
        // Memory kept from one request would add up over the rounds and show in the peak.
        for (int round = 0; round < 3; ++round) {
            // Without this the wait below would see the 0 of the previous round and pass before
            // the new request has ended.
            catalogue->setProperty("status", -1);
            // Parameters of a QML function without types are QVariants to the meta-object system,
            // so the call is found only with QVariant arguments.
            QMetaObject::invokeMethod(catalogue.get(), "load", Q_ARG(QVariant, method),
                                      Q_ARG(QVariant, QString("https://site.test" + path + "?app=sonarglow")));
            // Unlike QTest::qWait, msleep processes no events, so the QML side takes no bytes in
            // this time and whatever arrives has to be held back or buffered elsewhere.
            QThread::msleep(500); // busy: the transfer goes on alone
            QTRY_VERIFY_WITH_TIMEOUT(catalogue->property("status").toInt() != -1, 30000);
            // 0 is what XMLHttpRequest reports for a request that ended without an HTTP status.
            QCOMPARE(catalogue->property("status").toInt(), 0);
            QVERIFY(catalogue->property("length").toInt() <= SiteNetworkAccess::kMaxReplyBytes);
        }
        // Compares peaks and not current use, so a buffer that grew large and was freed again
        // still counts. The limit of 48 MiB covers all three rounds together.
        const qint64 growth = test::peakResidentMemory() - before;
        QVERIFY2(growth < 48 * 1024 * 1024, qPrintable(QString::number(growth)));
    }
};

QTEST_GUILESS_MAIN(SiteNetworkAccessTest)
#include "tst_sitenetworkaccess.moc"
