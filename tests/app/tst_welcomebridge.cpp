// The welcome window's bridge: link tagging and which links open at all (a URL handler stands in for
// the browser), the state it reads and writes, the events it records (a recording analytics service),
// and the image cache: its host rules, its file names, and downloads from a loopback server that the
// site host is routed to.
#include "app/WelcomeBridge.h"

#include "app/Settings.h"
#include "qml/SiteNetworkAccessFactory.h"
#include "services/LoginItem.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingAnalytics.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace sonarglow;
using sonarglow::test::LoopbackHttpServer;
using sonarglow::test::RecordingAnalytics;
using Route = LoopbackHttpServer::Route;

// Lets Route be the type of a test data column, as failuresKeepTheOldCopy_data() uses it. The
// macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(LoopbackHttpServer::Route)

namespace {

// The .test ending is reserved for testing, so a request that misses the route to the loopback
// server finds no real host.
const QString kSite = QStringLiteral("site.test");
// The exact text and order that openLink() must append. It follows the query items that are kept.
const QString kTag = QStringLiteral("utm_source=sonarglow&utm_medium=app&utm_campaign=welcome");

// Receives addresses in place of the desktop. QDesktopServices calls the slot by its name, "open",
// so renaming it compiles but breaks the handler.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }
};

// The location is sent as given, so a test can point a hop at an address that the bridge has to
// refuse.
Route redirectTo(const QString& location, const QByteArray& status = "302 Found")
{
    return Route::answer("", status, {{"Location", location.toUtf8()}});
}

// For answers that are deliberately not a complete response, such as a head without its body or a
// body without an end.
Route withMode(Route::Mode mode, const LoopbackHttpServer::Headers& headers = {})
{
    Route route;
    route.mode = mode;
    route.headers = headers;
    return route;
}

// Sorted by name, so two listings compare equal exactly when the same file names are there. A
// folder that does not exist yet gives an empty list.
QStringList cachedFiles()
{
    return QDir(WelcomeBridge::cacheDirectory()).entryList(QDir::Files, QDir::Name);
}

} // namespace

class WelcomeBridgeTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    LinkRecorder m_links;
    std::unique_ptr<LoopbackHttpServer> m_site;
    std::unique_ptr<LoopbackHttpServer> m_elsewhere; // on 127.0.0.2: another host
    // Counts over all tests, not for each one; freshPath() raises it at every call.
    int m_path = 0;
    std::unique_ptr<SiteNetworkAccessFactory> m_network; // https://site.test routed to m_site
    RecordingAnalytics m_analytics;

    // Reads the origin of m_site, so that server must exist first. Tests share m_network; the one
    // that needs a shorter idle time-out makes a network of its own.
    std::unique_ptr<SiteNetworkAccessFactory> routedNetwork(int idleTimeoutMs = SiteNetworkAccess::kIdleTimeoutMs)
    {
        return std::make_unique<SiteNetworkAccessFactory>(
            kSite, SiteNetworkAccess::Routes{{QStringLiteral("https://site.test"), m_site->origin()}}, idleTimeoutMs);
    }

    // A path of its own for each download test, so no test sees another's files or requests.
    QString freshPath(const QString& suffix = QStringLiteral(".webp"))
    {
        // The third call, made from redirects(), gives "/loops/redirects-3.webp". An empty suffix
        // leaves the path without a dot, which bodyAtTheLimitIsStored() relies on.
        return QStringLiteral("/loops/%1-%2%3").arg(QTest::currentTestFunction()).arg(++m_path).arg(suffix);
    }

    // Runs the bridge's downloads until its network has ended `count` more transfers (redirect hops
    // included); false when they do not end in time.
    static bool transfersEnd(WelcomeBridge& bridge, const std::function<void()>& start, int count = 1,
                             int timeoutMs = 10000)
    {
        std::unique_ptr<QSignalSpy> spy;
        // A bridge that has downloaded before already has its network, so the spy can watch from
        // before the start.
        if (auto* network = bridge.findChild<QNetworkAccessManager*>())
            spy = std::make_unique<QSignalSpy>(network, &QNetworkAccessManager::finished);
        start();
        if (!spy) {
            // Nothing is missed by watching this late: a transfer finishes through the event loop,
            // which has not run since start(). If there is still no network, no download was
            // started and waiting would be pointless.
            auto* network = bridge.findChild<QNetworkAccessManager*>();
            if (!network)
                return false;
            // The first download made the network just now, before the spy could watch it.
            spy = std::make_unique<QSignalSpy>(network, &QNetworkAccessManager::finished);
        }
        QElapsedTimer clock;
        clock.start();
        // Waits in slices of at most 100 ms, because one wait() ends at the first signal while a
        // chain of redirects gives several. With a count of 3 the loop goes on until the third
        // transfer or the time limit.
        while (spy->count() < count && clock.elapsed() < timeoutMs)
            spy->wait(100);
        // Lets work queued by the last transfer run, so that a caller can count fileCached
        // afterwards and trust a zero. More transfers than asked for also count as success;
        // callers check the exact number at the server.
        QCoreApplication::processEvents();
        return spy->count() >= count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath("cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        // A proxy configured on the machine could otherwise take the requests meant for the
        // loopback servers.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // The schemes that must not open are covered too. If the bridge let one through, the
        // recorder would show it and the desktop would not launch anything.
        for (const char* scheme : {"https", "http", "file", "smb", "myapp", "mailto"})
            QDesktopServices::setUrlHandler(scheme, &m_links, "open");
        m_site = std::make_unique<LoopbackHttpServer>();
        m_elsewhere = std::make_unique<LoopbackHttpServer>(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY2(m_site->problem().isEmpty(), qPrintable(m_site->problem()));
        QVERIFY2(m_elsewhere->problem().isEmpty(), qPrintable(m_elsewhere->problem()));
        // Comes last because routedNetwork() needs the origin of the running server.
        m_network = routedNetwork();
    }

    // Runs before every data row as well as every test function, so each one compares the complete
    // list of its own events.
    void init() { m_analytics.m_events.clear(); }

    void cleanupTestCase()
    {
        // The handlers point at m_links, so they are removed while that object still exists.
        for (const char* scheme : {"https", "http", "file", "smb", "myapp", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    // ---- links

    void openLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("campaign");
        QTest::addColumn<QString>("opened"); // empty: nothing opens
        QTest::addColumn<QString>("event");  // empty: nothing recorded
        const QString openedEvent = QStringLiteral("website_link_opened{source=welcome}");
        // A link without a host is resolved against https and the site host, then tagged like a
        // full address.
        QTest::newRow("relative page of the site")
            << "/sonarglow/" << "welcome" << "https://site.test/sonarglow/?" + kTag << openedEvent;
        QTest::newRow("http on www with old campaign items")
            << "http://www.site.test/p?utm_source=a&keep=1&utm_source=b&utm_medium=x" << "welcome"
            << "https://site.test/p?keep=1&" + kTag << openedEvent;
        // The tag belongs to the query, so it is placed before "#top"; at the very end it would
        // become part of the fragment.
        QTest::newRow("port and fragment kept")
            << "https://site.test:8443/p?b=2#top" << "welcome" << "https://site.test:8443/p?b=2&" + kTag + "#top"
            << openedEvent;
        // Addresses under /api/ and /activate are opened exactly as given, and no event is
        // recorded for them.
        QTest::newRow("under /api/") << "https://site.test/api/store" << "welcome" << "https://site.test/api/store" << "";
        QTest::newRow("under /activate/") << "https://site.test/activate/x" << "welcome"
                                          << "https://site.test/activate/x" << "";
        QTest::newRow("exactly /activate") << "https://site.test/activate" << "welcome" << "https://site.test/activate"
                                           << "";
        // The exception for /activate holds for the whole path segment, not for its first letters,
        // so "/activated" is an ordinary page and is tagged.
        QTest::newRow("/activate with more letters")
            << "https://site.test/activated" << "welcome" << "https://site.test/activated?" + kTag << openedEvent;
        QTest::newRow("another host") << "https://other.test/x" << "welcome" << "https://other.test/x" << "";
        // Tagging treats only the bare host and www as the site. The image cache is wider and
        // takes any subdomain, as cacheHostRules_data() shows.
        QTest::newRow("a subdomain other than www")
            << "https://shop.site.test/x" << "welcome" << "https://shop.site.test/x" << "";
        // An empty campaign turns off both the tag and the event, even for a page of the site.
        QTest::newRow("no campaign") << "https://site.test/x" << "" << "https://site.test/x" << "";
        // From here on the links are refused: web addresses open, while these schemes and an empty
        // address do nothing, with or without a campaign.
        QTest::newRow("file") << "file:///etc/passwd" << "welcome" << "" << "";
        QTest::newRow("smb") << "smb://server/share" << "welcome" << "" << "";
        QTest::newRow("custom scheme") << "myapp://run?x=1" << "welcome" << "" << "";
        QTest::newRow("mailto") << "mailto:a@b.c" << "" << "" << "";
        QTest::newRow("empty address") << "" << "" << "" << "";
    }

    void openLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, campaign);
        QFETCH(QString, opened);
        QFETCH(QString, event);
        WelcomeBridge bridge(*m_network);
        bridge.setAnalytics(&m_analytics);
        m_links.opened.clear();
        bridge.openLink(link, campaign);
        // Compares whole lists, so a link opened twice fails as well. The handler is called
        // directly by openUrl(), so no event loop is needed before this check.
        QCOMPARE(m_links.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
        QCOMPARE(m_analytics.m_events, event.isEmpty() ? QStringList() : QStringList{event});
    }

    void noSiteHostOpensNoSiteLink()
    {
        // The braces matter: with round brackets, "network(QString())" would declare a function
        // instead of an object.
        SiteNetworkAccessFactory network{QString()};
        WelcomeBridge bridge(network);
        bridge.setAnalytics(&m_analytics);
        m_links.opened.clear();
        bridge.openLink(QStringLiteral("/sonarglow/"), QStringLiteral("welcome"));
        bridge.openLink(QStringLiteral("/"), QString());
        QCOMPARE(m_links.opened, QStringList());
        QCOMPARE(m_analytics.m_events, QStringList());
        // With no site host no address belongs to the site, so the cache refuses even one that the
        // other tests accept.
        QCOMPARE(bridge.cachedFile(QStringLiteral("https://site.test/a.webp")), QString());
        QVERIFY(!bridge.isSiteImage(QStringLiteral("https://site.test/a.webp")));
    }

    // ---- state and events

    void analyticsSwitch()
    {
        // Follows the number of change signals through the life of a service: 1 when it is set, 2
        // when it is switched on, 3 when it is destroyed, 4 when null is set.
        WelcomeBridge bridge(*m_network);
        QSignalSpy changed(&bridge, &WelcomeBridge::analyticsChanged);
        QVERIFY(!bridge.analyticsAvailable());
        QVERIFY(!bridge.analyticsEnabled());
        bridge.setAnalyticsEnabled(true); // no service: ignored
        QCOMPARE(changed.count(), 0);

        auto analytics = std::make_unique<RecordingAnalytics>();
        // Switched off before it is handed over, so that turning it on through the bridge is a
        // real change.
        analytics->m_on = false;
        bridge.setAnalytics(analytics.get());
        QCOMPARE(changed.count(), 1);
        QVERIFY(bridge.analyticsAvailable());
        bridge.setAnalyticsEnabled(true);
        QVERIFY(analytics->m_on);
        QCOMPARE(changed.count(), 2); // through the service's own signal
        bridge.setAnalyticsEnabled(true); // no change: the service is not asked again
        QCOMPARE(changed.count(), 2);

        // The service is destroyed while the bridge still refers to it. The bridge must notice,
        // announce the change and answer as if it never had one.
        analytics.reset();
        QCOMPARE(changed.count(), 3);
        QVERIFY(!bridge.analyticsAvailable());
        QVERIFY(!bridge.analyticsEnabled());
        bridge.shown(QStringLiteral("menu")); // nothing to record it, nothing breaks

        // Setting a service always announces, even when there was none before and there is none
        // now.
        bridge.setAnalytics(nullptr);
        QCOMPARE(changed.count(), 4);
        QVERIFY(!bridge.analyticsAvailable());
    }

    void showAtStartup()
    {
        WelcomeBridge bridge(*m_network);
        QVERIFY(bridge.showAtStartup()); // no settings: true, and writes are ignored
        bridge.setShowAtStartup(false);
        QVERIFY(bridge.showAtStartup());

        Settings settings(nullptr, QStringLiteral("sonarglow-bridge-test"));
        // Done before the bridge knows the settings, so the first signal counted below comes from
        // setSettings() alone.
        settings.setWelcomeAtStartup(true);
        QSignalSpy changed(&bridge, &WelcomeBridge::showAtStartupChanged);
        bridge.setSettings(&settings);
        QCOMPARE(changed.count(), 1);
        // The bridge writes through to the settings and signals once. A second signal here would
        // mean that it announced its own write as well as the change of the settings.
        bridge.setShowAtStartup(false);
        QVERIFY(!settings.welcomeAtStartup());
        QVERIFY(!bridge.showAtStartup());
        QCOMPARE(changed.count(), 2);
        settings.setWelcomeAtStartup(true); // the menu's change reaches the window too
        QCOMPARE(changed.count(), 3);
        QVERIFY(bridge.showAtStartup());
    }

    void openAtLogin()
    {
        WelcomeBridge bridge(*m_network);
        bridge.setAnalytics(&m_analytics);
        QSignalSpy changed(&bridge, &WelcomeBridge::openAtLoginChanged);
        QVERIFY(bridge.openAtLoginAvailable());
        // The login item's state lies outside the bridge, so the test first brings it to a known
        // off. This direct call is not among the events compared at the end.
        launchAtLogin::setEnabled(false);
        QVERIFY(!bridge.openAtLogin());

        bridge.setOpenAtLogin(true);
        QVERIFY(launchAtLogin::isEnabled());
        QVERIFY(bridge.openAtLogin());
        bridge.setOpenAtLogin(true); // the same state still records and notifies
        bridge.setOpenAtLogin(false);
        QVERIFY(!bridge.openAtLogin());
        // Three calls give three signals although the second changed nothing. setCaptureStatus()
        // differs: it stays silent when the text is the same.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(m_analytics.m_events, (QStringList{"login_item_toggled{on=1}", "login_item_toggled{on=1}",
                                                "login_item_toggled{on=0}"}));
    }

    void captureStatusAndEvents()
    {
        WelcomeBridge bridge(*m_network);
        bridge.setAnalytics(&m_analytics);
        QSignalSpy changed(&bridge, &WelcomeBridge::captureStatusChanged);
        bridge.setCaptureStatus(QStringLiteral("Capturing the system mix"));
        bridge.setCaptureStatus(QStringLiteral("Capturing the system mix"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bridge.captureStatus(), QStringLiteral("Capturing the system mix"));
        // The same text that main() sets as the application's version, so the two are changed
        // together.
        QCOMPARE(bridge.version(), QStringLiteral("0.3.0"));

        bridge.shown(QStringLiteral("first_run"));
        bridge.newsletterSubmitted();
        bridge.promoClicked(QStringLiteral("framecatch"));
        // An event without details is recorded as its bare name, one with details as
        // name{key=value}.
        QCOMPARE(m_analytics.m_events, (QStringList{"welcome_shown{mode=first_run}", "newsletter_submitted",
                                                "promo_clicked{product=framecatch}"}));
    }

    // ---- image cache

    void cacheHostRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the site") << "https://site.test/loops/a.webp" << true;
        QTest::newRow("a subdomain") << "https://cdn.site.test/loops/a.webp" << true;
        // Scheme and host are compared without regard to case, so the upper-case address is the
        // same as the row above it.
        QTest::newRow("upper case") << "HTTPS://CDN.SITE.TEST/loops/a.webp" << true;
        QTest::newRow("http") << "http://site.test/loops/a.webp" << false;
        // "evilsite.test" ends with the letters of "site.test". A subdomain counts only when a dot
        // stands before the host, which is what separates this row from "cdn.site.test".
        QTest::newRow("ends with the host, no dot") << "https://evilsite.test/loops/a.webp" << false;
        QTest::newRow("another host") << "https://other.test/loops/a.webp" << false;
        QTest::newRow("file") << "file:///tmp/a.webp" << false;
        QTest::newRow("relative") << "/loops/a.webp" << false;
        QTest::newRow("empty") << "" << false;
    }

    void cacheHostRules()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        WelcomeBridge bridge(*m_network);
        QCOMPARE(bridge.isSiteImage(url), accepted);
        // Empty for accepted addresses too, because nothing is stored for them yet. The download
        // they start does not get to finish: no event loop runs before the bridge is destroyed at
        // the end of the row.
        QCOMPARE(bridge.cachedFile(url), QString());
        // Only an accepted address starts a download, which makes the bridge's network.
        QCOMPARE(bridge.findChild<QNetworkAccessManager*>() != nullptr, accepted);
    }

    void cacheFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        // A name is 16 hex digits from the address, a dash, 12 hex digits from the content, and
        // the suffix. This row spells out the whole result, so it also catches a mistake shared by
        // the code and the formula below.
        QTest::newRow("worked example") << "https://site.test/loops/a.webp" << QByteArray("abc")
                                        << "0858ee2e1d79e085-a9993e364706.webp";
        // Builds the expected name for content "abc", whose SHA-1 begins with a9993e364706. Only
        // the address part is computed; rows that use this must keep that content.
        auto expected = [](const QString& url, const QString& tail) {
            return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex().left(16))
                + "-a9993e364706" + tail;
        };
        // Each entry is the address, a bar and the expected suffix with its dot. Nothing after the
        // bar means that the name ends with the content digits.
        const QStringList cases = {
            "https://site.test/loops/a|",               // no suffix: no dot
            "https://site.test/loops/a%2Ewebp|.webp",    // the suffix of the decoded path
            "https://site.test/loops/a.we%00bp|",        // a NUL in it: none
            "https://site.test/loops/a.we%0Abp|",        // a newline in it: none
            "https://site.test/loops/a.abcdefghi|",      // nine characters: none
            "https://site.test/loops/a.abcdefgh|.abcdefgh",
            "https://site.test/loops/a.we%2Fbp|",         // a slash decoded into the name: none
            "https://site.test/loops.d/a|",              // a dot in a folder's name is no suffix
            "https://site.test/a.tar.gz|.gz",
            "https://site.test/a.webp?size=2|.webp",     // the query is not part of the path
        };
        for (const QString& row : cases) {
            const QString url = row.section('|', 0, 0);
            QTest::newRow(qPrintable(url)) << url << QByteArray("abc") << expected(url, row.section('|', 1));
        }
    }

    void cacheFileName()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QCOMPARE(WelcomeBridge::cacheFileName(url, content), name);
    }

    // The first call downloads and reports the file; later calls in the run return it and start
    // nothing; a later run shows the copy at once, writes nothing for the same content and replaces
    // the copy when the content changed.
    void downloadsOncePerRun()
    {
        const QString path = freshPath();
        const QString url = "https://site.test" + path;
        m_site->setRoute(path.toUtf8(), Route::answer("first"));
        QString firstCopy;
        {
            WelcomeBridge bridge(*m_network);
            QSignalSpy cached(&bridge, &WelcomeBridge::fileCached);
            // Empty means that there is no copy yet. The file is reported later by fileCached,
            // with the address first and the file's URL second.
            QCOMPARE(bridge.cachedFile(url), QString());
            QVERIFY(cached.wait(30000));
            firstCopy = cached.at(0).at(1).toString();
            QCOMPARE(cached.at(0).at(0).toString(), url);
            QCOMPARE(QUrl(firstCopy).toLocalFile(),
                     WelcomeBridge::cacheDirectory() + '/' + WelcomeBridge::cacheFileName(url, "first"));
            QCOMPARE(bridge.cachedFile(url), firstCopy);
            QCOMPARE(bridge.cachedFile(url), firstCopy);
            // Gives a request that was wrongly started by the two calls above a chance to go out
            // before the server's count is read.
            QCoreApplication::processEvents();
            QCOMPARE(m_site->requests(path.toUtf8()), 1);
            QFile file(QUrl(firstCopy).toLocalFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("first"));
        }
        {
            // What was already fetched in this run is remembered by the bridge object, so a new
            // object stands for a new start of the program. The files stay on disk.
            WelcomeBridge bridge(*m_network); // the next run
            QSignalSpy cached(&bridge, &WelcomeBridge::fileCached);
            // Unchanged content gives no fileCached signal to wait for, so the end of the transfer
            // is watched instead. The QCOMPARE in the lambda leaves only the lambda; its failure
            // is still reported.
            QVERIFY(transfersEnd(bridge, [&] { QCOMPARE(bridge.cachedFile(url), firstCopy); }));
            QCOMPARE(m_site->requests(path.toUtf8()), 2);
            QCOMPARE(cached.count(), 0);
        }
        m_site->setRoute(path.toUtf8(), Route::answer("second"));
        {
            WelcomeBridge bridge(*m_network);
            QSignalSpy cached(&bridge, &WelcomeBridge::fileCached);
            // The old copy is returned at once although the server has new content; the
            // replacement arrives through the signal.
            QCOMPARE(bridge.cachedFile(url), firstCopy);
            QVERIFY(cached.wait(30000));
            const QString secondCopy = cached.at(0).at(1).toString();
            // The content is part of the name, so new content means a new file and a new URL, and
            // the old file has to be removed separately.
            QVERIFY(secondCopy != firstCopy);
            QVERIFY(!QFileInfo::exists(QUrl(firstCopy).toLocalFile()));
            QVERIFY(QFileInfo::exists(QUrl(secondCopy).toLocalFile()));
            QCOMPARE(bridge.cachedFile(url), secondCopy);
        }
    }

    // Hops are followed only to addresses the cache accepts, at most five of them; what is stored is
    // the final answer, under the name of the address first asked for.
    void redirects_data()
    {
        QTest::addColumn<int>("hops");           // redirects before the image
        QTest::addColumn<QString>("lastTarget"); // where the last hop leads; empty: the image
        QTest::addColumn<bool>("stored");
        // The rows with an empty target stay on the site and test the count alone; the last three
        // make a single hop and test the target alone.
        QTest::newRow("one hop on the site") << 1 << "" << true;
        QTest::newRow("five hops") << 5 << "" << true;
        QTest::newRow("six hops") << 6 << "" << false;
        QTest::newRow("to another host over http") << 1 << "elsewhere" << false;
        QTest::newRow("to another host over https") << 1 << "https://other.test/image.webp" << false;
        QTest::newRow("to the site over http") << 1 << "http://site.test/image.webp" << false;
    }

    void redirects()
    {
        QFETCH(int, hops);
        QFETCH(QString, lastTarget);
        QFETCH(bool, stored);
        const QString path = freshPath();
        const QString image = path + ".final";
        m_site->setRoute(image.toUtf8(), Route::answer("redirected image"));
        // This server would answer if it were asked, so the zero requests checked at the end show
        // that the hop was refused and did not merely fail.
        m_elsewhere->setRoute(image.toUtf8(), Route::answer("elsewhere"));
        // Builds the chain backwards-free, one route for each hop. With two hops, path leads to
        // path.hop1 by a 302, and path.hop1 leads to path.final by a 307, so longer chains cover
        // both kinds of redirect.
        for (int hop = 0; hop < hops; ++hop) {
            const QString from = hop == 0 ? path : path + ".hop" + QString::number(hop);
            QString to = hop + 1 == hops ? image : path + ".hop" + QString::number(hop + 1);
            if (hop + 1 == hops && lastTarget == "elsewhere")
                to = m_elsewhere->url(image).toString();
            else if (hop + 1 == hops && !lastTarget.isEmpty())
                to = lastTarget;
            else
                to = "https://site.test" + to;
            m_site->setRoute(from.toUtf8(), redirectTo(to, hop % 2 ? "307 Temporary Redirect" : "302 Found"));
        }
        const QString url = "https://site.test" + path;
        WelcomeBridge bridge(*m_network);
        QSignalSpy cached(&bridge, &WelcomeBridge::fileCached);
        // Requests made: the first and one for each hop followed.
        const int transfers = stored ? hops + 1 : lastTarget.isEmpty() ? WelcomeBridge::kMaxRedirects + 1 : hops;
        // Five hops on the site take 6 transfers, the last one bringing the image. Six hops also
        // end after kMaxRedirects + 1, on an answer that is one more redirect. A single hop to a
        // refused address takes 1.
        QVERIFY(transfersEnd(bridge, [&] { bridge.cachedFile(url); }, transfers));
        QCOMPARE(cached.count(), stored ? 1 : 0);
        if (stored)
            QCOMPARE(QUrl(cached.at(0).at(1).toString()).fileName(), WelcomeBridge::cacheFileName(url, "redirected image"));
        QCOMPARE(m_elsewhere->requests(image.toUtf8()), 0);
        // A refused or overlong chain must not even ask for the image.
        QCOMPARE(m_site->requests(image.toUtf8()), stored ? 1 : 0);
    }

    // Every failure stores nothing and keeps the copy there is.
    void failuresKeepTheOldCopy_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("idleTimeoutMs");
        // Longer than the wait below: any of these ending by the time-out would be a failure to abort.
        const int patient = 300000;
        QTest::newRow("not found") << Route::answer("a page about it", "404 Not Found") << patient;
        QTest::newRow("server error") << Route::answer("oops", "500 Internal Server Error") << patient;
        QTest::newRow("empty body") << Route::answer("") << patient;
        // The smallest body that is refused; bodyAtTheLimitIsStored() holds the other side of the
        // boundary.
        QTest::newRow("one byte over the limit") << Route::answer(QByteArray(WelcomeBridge::kMaxImageBytes + 1, 'x')) << patient;
        // 9 x 1048576 is 9437184. Only the head is sent, so the bridge has to give up on the
        // declared length without waiting for a body.
        QTest::newRow("declares 9 MiB") << withMode(Route::Mode::HeadOnly, {{"Content-Length", "9437184"}}) << patient;
        // Here the size cannot be judged from a declared length; the bridge has to count what it
        // has received and abort by itself.
        QTest::newRow("endless chunked body") << withMode(Route::Mode::Chunked) << patient;
        QTest::newRow("endless body") << withMode(Route::Mode::Endless) << patient;
        // Nothing arrives at all, so only the idle time-out can end this one. It is short to keep
        // the row quick.
        QTest::newRow("stalls") << withMode(Route::Mode::Silent) << 400;
    }

    void failuresKeepTheOldCopy()
    {
        QFETCH(Route, route);
        QFETCH(int, idleTimeoutMs);
        const QString path = freshPath();
        const QString url = "https://site.test" + path;
        // An earlier run left a copy.
        QVERIFY(QDir().mkpath(WelcomeBridge::cacheDirectory()));
        // Written by hand under the name the bridge would choose for the content "old", so that
        // cachedFile() finds it by its address.
        const QString old = WelcomeBridge::cacheDirectory() + '/' + WelcomeBridge::cacheFileName(url, "old");
        {
            QFile file(old);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        m_site->setRoute(path.toUtf8(), route);
        const QStringList before = cachedFiles();
        // Declared before the bridge that uses it, so it is destroyed after it.
        auto network = routedNetwork(idleTimeoutMs);
        WelcomeBridge bridge(*network);
        QSignalSpy cached(&bridge, &WelcomeBridge::fileCached);
        QVERIFY(transfersEnd(bridge, [&] { QCOMPARE(bridge.cachedFile(url), QUrl::fromLocalFile(old).toString()); },
                             1, 60000));
        QCOMPARE(cached.count(), 0);
        // Comparing the whole listing shows more than the old file's survival: no partial or
        // temporary file may be left behind either.
        QCOMPARE(cachedFiles(), before);
        QCOMPARE(bridge.cachedFile(url), QUrl::fromLocalFile(old).toString());
        QCOMPARE(m_site->requests(path.toUtf8()), 1); // failed downloads are not retried in the run
    }

    void bodyAtTheLimitIsStored()
    {
        // The empty suffix gives an address without any dot in its last part, for the check of the
        // name below.
        const QString path = freshPath(QString());
        const QString url = "https://site.test" + path;
        const QByteArray body(WelcomeBridge::kMaxImageBytes, 'y');
        m_site->setRoute(path.toUtf8(), Route::answer(body));
        WelcomeBridge bridge(*m_network);
        QSignalSpy cached(&bridge, &WelcomeBridge::fileCached);
        bridge.cachedFile(url);
        QVERIFY(cached.wait(30000));
        QFile file(QUrl(cached.at(0).at(1).toString()).toLocalFile());
        // The whole path is checked, folders included, so the cache folder must be free of dots
        // too.
        QVERIFY(!file.fileName().contains('.')); // no suffix in the address, no dot in the name
        QCOMPARE(file.size(), WelcomeBridge::kMaxImageBytes);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("sonarglow"));
    QGuiApplication::setOrganizationName(QStringLiteral("Quarrytone"));
    // Set before the tests run, since captureStatusAndEvents() compares the bridge's version with
    // this text.
    QGuiApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    // Made after the application and so destroyed before it, together with the servers and the
    // network it owns.
    WelcomeBridgeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_welcomebridge.moc"
