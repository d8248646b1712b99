// The feed updater: the verdict on a feed as a table, then whole checks against a loopback server,
// with a URL handler in place of the browser that records which pages would have been opened.
#include "services/FeedUpdater.h"

#include "support/LoopbackHttpServer.h"
#include "support/ResidentMemory.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace sonarglow;
using sonarglow::test::LoopbackHttpServer;
using Kind = FeedUpdater::Verdict::Kind;
using Route = LoopbackHttpServer::Route;

// The macro specialises a Qt template, so it stands at global scope, outside the unnamed
// namespace. It lets the test tables hold the type as a column that addColumn declares and QFETCH
// reads back.
Q_DECLARE_METATYPE(FeedUpdater::Verdict::Kind)
Q_DECLARE_METATYPE(LoopbackHttpServer::Route)

namespace {

// Qt calls the handler by the slot's name, "open", so the method has to stay a slot of a QObject
// and keep that name for setUrlHandler.
class PageRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The status is the text after the HTTP version, code and reason phrase together, so a test can
// put its own words there, as in "500 <b>Boom</b>".
Route answer(const QByteArray& body, const QByteArray& status = "200 OK")
{
    Route route;
    route.status = status;
    route.headers = {{"Content-Type", "application/json"}};
    route.body = body;
    return route;
}

// Searches the whole process for a visible message box, not one updater's. A box left open by an
// earlier test would be found too, so tests that expect none depend on earlier windows being gone.
QMessageBox* resultWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Matches the full button text exactly. The box is used unchecked, so callers first verify that
// there is one; null as a result means no such button.
QPushButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

} // namespace

// One server serves the whole run, so the tests give their routes distinct paths: a route set by
// one test does not replace another's, and a request count belongs to a single test.
class FeedUpdaterTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackHttpServer> m_server;
    PageRecorder m_pages;

    // Runs one whole check and returns the text of the window it shows; the updater's signals land in
    // `edges`.
    QString check(FeedUpdater& updater, QList<bool>* edges)
    {
        // The spy has to exist before the check starts, because the change to false comes from
        // inside checkForUpdates and would otherwise be missed.
        QSignalSpy spy(&updater, &AppUpdater::canCheckForUpdatesChanged);
        updater.checkForUpdates();
        // wait() returns at the next signal after it is called. With false already recorded at the
        // start, the first wait normally ends on the closing true. The second wait is for a check
        // that timed out with fewer than two signals.
        if (!spy.wait(30000) && spy.count() < 2)
            spy.wait(10000);
        for (const QList<QVariant>& signal : std::as_const(spy))
            edges->append(signal.at(0).toBool());
        QMessageBox* box = resultWindow();
        return box ? box->text() : QString();
    }

    // The installed version is fixed at 0.3.0, so a feed with 0.3.0 is up to date and 0.4.0 is
    // newer. The feed's host is the loopback server's, which is the host a release page must
    // match.
    std::unique_ptr<FeedUpdater> updaterFor(const QString& path, int timeoutMs = 5000)
    {
        return std::make_unique<FeedUpdater>(m_server->url(path), "0.3.0", timeoutMs);
    }

private slots:
    void initTestCase()
    {
        // A proxy configured on the machine would otherwise be able to take the requests meant for
        // the loopback server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        m_server = std::make_unique<LoopbackHttpServer>();
        // A failure here makes Qt Test skip the test functions, rather than let them time out one
        // by one against a server that did not start.
        QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
        QDesktopServices::setUrlHandler("https", &m_pages, "open");
        // Plain http is recorded as well, so a page that is wrongly opened over http shows up in
        // the list instead of starting a browser.
        QDesktopServices::setUrlHandler("http", &m_pages, "open");
    }
    void cleanupTestCase()
    {
        // The recorder is a member of the test object, so the handlers are taken back while it
        // still exists.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    // Runs before each test function and each data row, so a page opened in one row cannot count
    // in the next.
    void init() { m_pages.opened.clear(); }

    // The rule in the rows: https to a named host is accepted, with or without a port, and http is
    // accepted for the loopback hosts.
    void acceptableFeeds_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("https") << "https://updates.example/sonarglow/feed.json" << true;
        QTest::newRow("https with port") << "https://updates.example:8443/feed" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/feed" << true;
        QTest::newRow("http on localhost") << "http://localhost/feed" << true;
        QTest::newRow("http on ::1") << "http://[::1]:9/feed" << true;
        QTest::newRow("http elsewhere") << "http://updates.example/feed" << false;
        QTest::newRow("http on a lookalike") << "http://127.0.0.1.example/feed" << false;
        QTest::newRow("another scheme") << "ftp://updates.example/feed" << false;
        QTest::newRow("no host") << "https:///feed" << false;
        QTest::newRow("empty") << "" << false;
    }
    void acceptableFeeds()
    {
        QFETCH(QString, url);
        QFETCH(bool, acceptable);
        QCOMPARE(FeedUpdater::isAcceptableFeed(QUrl(url)), acceptable);
    }

    void judge_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("detail"); // the page for Newer, else the reason
        const QString page = "https://updates.example/sonarglow/0.4.0";
        QTest::newRow("newer") << QByteArray("{\"version\": \"0.4.0\", \"page\": \"https://updates.example/sonarglow/0.4.0\"}")
                               << Kind::Newer << page;
        // Compared as text, "0.10.0" sorts before "0.3.0"; compared by number, the second part is
        // 10 against 3, so it is newer.
        QTest::newRow("newer by number, not by letters")
            << QByteArray("{\"version\": \"0.10.0\", \"page\": \"https://updates.example/x\"}") << Kind::Newer
            << "https://updates.example/x";
        QTest::newRow("same") << QByteArray("{\"version\": \"0.3.0\", \"page\": \"https://updates.example/x\"}")
                              << Kind::UpToDate << QString();
        // The ftp page would be refused for a newer version. Here the version settles the verdict
        // first, so the page does not turn it into a failure.
        QTest::newRow("older, page no matter") << QByteArray("{\"version\": \"0.2.9\", \"page\": \"ftp://x\"}")
                                              << Kind::UpToDate << QString();
        const QString noVersion = "the update feed names no version number";
        // The leading 0.4.0 would count as newer by itself. Text left over after the number makes
        // the whole version unusable.
        QTest::newRow("version with a suffix") << QByteArray("{\"version\": \"0.4.0-beta\", \"page\": \"https://updates.example/x\"}")
                                               << Kind::Failed << noVersion;
        QTest::newRow("version as a number") << QByteArray("{\"version\": 4, \"page\": \"https://updates.example/x\"}")
                                             << Kind::Failed << noVersion;
        QTest::newRow("no version") << QByteArray("{\"page\": \"https://updates.example/x\"}") << Kind::Failed
                                    << noVersion;
        const QString notObject = "the update feed is not a JSON object";
        QTest::newRow("not JSON") << QByteArray("<html>moved</html>") << Kind::Failed << notObject;
        QTest::newRow("cut short") << QByteArray("{\"version\": \"0.4.0\"") << Kind::Failed << notObject;
        // This is valid JSON with a version inside, but the outermost value has to be an object.
        QTest::newRow("an array") << QByteArray("[{\"version\": \"0.4.0\"}]") << Kind::Failed << notObject;
        // A newer version is news even when its page cannot be offered.
        const QString unsafe = "it is not an https address on updates.example";
        QTest::newRow("page over http") << QByteArray("{\"version\": \"0.4.0\", \"page\": \"http://updates.example/x\"}")
                                        << Kind::NewerWithoutPage << unsafe;
        QTest::newRow("page elsewhere") << QByteArray("{\"version\": \"0.4.0\", \"page\": \"https://elsewhere.example/x\"}")
                                        << Kind::NewerWithoutPage << unsafe;
        // The host starts with the feed's host but belongs to elsewhere.example, so the two names
        // have to be compared whole.
        QTest::newRow("page on a lookalike host")
            << QByteArray("{\"version\": \"0.4.0\", \"page\": \"https://updates.example.elsewhere.example/\"}")
            << Kind::NewerWithoutPage << unsafe;
        QTest::newRow("page a file") << QByteArray("{\"version\": \"0.4.0\", \"page\": \"file:///bin/sh\"}")
                                     << Kind::NewerWithoutPage << unsafe;
        // A page of the wrong type is treated like a missing one and gets the same reason as the
        // "no page" row.
        QTest::newRow("page not text") << QByteArray("{\"version\": \"0.4.0\", \"page\": 7}")
                                       << Kind::NewerWithoutPage << "the update feed gives no address for it";
        QTest::newRow("no page") << QByteArray("{\"version\": \"0.4.0\"}") << Kind::NewerWithoutPage
                                 << "the update feed gives no address for it";
    }
    void judge()
    {
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(QString, detail);
        const FeedUpdater::Verdict verdict = FeedUpdater::judge(body, QUrl("https://updates.example/feed.json"),
                                                                QVersionNumber(0, 3, 0));
        QCOMPARE(verdict.kind, kind);
        // One column serves two fields: for Newer it is the page, for the other kinds the reason,
        // which is empty for UpToDate.
        QCOMPARE(kind == Kind::Newer ? verdict.page.toString() : verdict.reason, detail);
        // A refused address must not travel along in the verdict, where a caller could still open
        // it.
        if (kind == Kind::NewerWithoutPage)
            QVERIFY(verdict.page.isEmpty());
    }

    void newerVersionOpensItsPage()
    {
        const QString page = QString("https://127.0.0.1:%1/releases/0.4.0").arg(m_server->port());
        m_server->setRoute("/newer", answer("{\"version\": \"0.4.0\", \"page\": \"" + page.toUtf8() + "\"}"));
        const auto updater = updaterFor("/newer");
        QVERIFY(updater->canCheckForUpdates());
        QList<bool> edges;
        QCOMPARE(check(*updater, &edges), QString("sonarglow 0.4.0 is available; you have 0.3.0."));
        // false when the check begins and true when it is over, with no further changes between
        // them.
        QCOMPARE(edges, (QList<bool>{false, true}));
        QVERIFY(updater->canCheckForUpdates());
        QMessageBox* box = resultWindow();
        QVERIFY(box);
        QVERIFY(box->windowModality() == Qt::NonModal);
        QPushButton* open = buttonTitled(box, "Open Release Page");
        QVERIFY(open);
        // Showing the window must not open the page; that waits for the click.
        QVERIFY(m_pages.opened.isEmpty());
        open->click();
        QCOMPARE(m_pages.opened, QList<QUrl>{QUrl(page)});
    }

    // Every other outcome: the window's text, and no page to open.
    void outcomes_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("same version") << answer("{\"version\": \"0.3.0\", \"page\": \"https://127.0.0.1/x\"}") << 5000
                                      << "sonarglow 0.3.0 is up to date.";
        QTest::newRow("malformed") << answer("{\"version\": ") << 5000
                                   << "Could not check for updates: the update feed is not a JSON object.";
        QTest::newRow("page over http") << answer("{\"version\": \"0.4.0\", \"page\": \"http://127.0.0.1/x\"}") << 5000
                                        << "sonarglow 0.4.0 is available; you have 0.3.0. Its release page cannot be "
                                           "opened: it is not an https address on 127.0.0.1.";
        QTest::newRow("page on another host")
            << answer("{\"version\": \"0.4.0\", \"page\": \"https://elsewhere.example/x\"}") << 5000
            << "sonarglow 0.4.0 is available; you have 0.3.0. Its release page cannot be opened: it is not an "
               "https address on 127.0.0.1.";
        QTest::newRow("no page") << answer("{\"version\": \"0.4.0\"}") << 5000
                                 << "sonarglow 0.4.0 is available; you have 0.3.0. Its release page cannot be "
                                    "opened: the update feed gives no address for it.";
        Route endless;
        endless.mode = Route::Mode::Endless;
        // The time-out is longer here, so that the size limit ends the check and not the clock.
        QTest::newRow("endless body") << endless << 10000
                                      << "Could not check for updates: the answer is larger than 64 KiB.";
        Route silent;
        silent.mode = Route::Mode::Silent;
        // 300 ms appears in the message as 0.3 s.
        QTest::newRow("no answer") << silent << 300 << "Could not check for updates: no answer within 0.3 s.";
    }
    void outcomes()
    {
        QFETCH(Route, route);
        QFETCH(int, timeoutMs);
        QFETCH(QString, text);
        // Gives each row a path of its own: "same version" becomes /outcome-same-version.
        const QByteArray path = "/outcome-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        m_server->setRoute(path, route);
        const auto updater = updaterFor(QString::fromUtf8(path), timeoutMs);
        QList<bool> edges;
        QCOMPARE(check(*updater, &edges), text);
        QCOMPARE(edges, (QList<bool>{false, true}));
        QVERIFY(resultWindow());
        QVERIFY(!buttonTitled(resultWindow(), "Open Release Page"));
        QVERIFY(m_pages.opened.isEmpty());
    }

    // A chunked answer without end, checked again and again while the main thread is too busy to take
    // the bytes for a while: each check says the answer is too large, and the program stays small.
    void endlessChunkedAnswerKeepsTheMemoryBounded()
    {
        // A chunked answer announces no total length, so its size shows only as the bytes arrive.
        Route chunked;
        chunked.mode = Route::Mode::Chunked;
        m_server->setRoute("/endless-chunked", chunked);
        const auto updater = updaterFor(QStringLiteral("/endless-chunked"), 30000);
        test::resetPeakResidentMemory();
        // Taken after the reset, so the growth counts from here. A value of zero would mean that
        // the figure could not be read, and the limit below would prove nothing.
        const qint64 before = test::peakResidentMemory();
        QVERIFY(before > 0);
        for (int round = 0; round < 3; ++round) {
            // A new spy for each round, so that two signals mean this round's start and end.
            QSignalSpy edges(updater.get(), &AppUpdater::canCheckForUpdatesChanged);
            updater->checkForUpdates();
            QThread::msleep(500); // busy: the transfer goes on alone
            QTRY_VERIFY_WITH_TIMEOUT(edges.count() >= 2, 60000);
            QVERIFY(resultWindow());
            QCOMPARE(resultWindow()->text(), QStringLiteral("Could not check for updates: the answer is larger than 64 KiB."));
            resultWindow()->close();
        }
        const qint64 growth = test::peakResidentMemory() - before;
        // The limit of 48 MiB covers the three rounds together, as the peak is not reset between
        // them. It leaves ample room above the 64 KiB an answer may have, yet unbounded buffering
        // would pass it.
        QVERIFY2(growth < 48 * 1024 * 1024, qPrintable(QString::number(growth)));
    }

    void redirects()
    {
        m_server->setRoute("/target", answer("{\"version\": \"0.3.0\", \"page\": \"https://127.0.0.1/x\"}"));
        Route sameOrigin;
        sameOrigin.status = "302 Found";
        sameOrigin.headers = {{"Location", "/target"}};
        m_server->setRoute("/same-origin", sameOrigin);
        Route crossHost;
        crossHost.status = "302 Found";
        crossHost.headers = {{"Location", QString("http://localhost:%1/target").arg(m_server->port()).toUtf8()}};
        m_server->setRoute("/cross-host", crossHost);

        QList<bool> edges;
        QCOMPARE(check(*updaterFor("/same-origin"), &edges), QString("sonarglow 0.3.0 is up to date."));
        QCOMPARE(m_server->requests("/target"), 1);
        QCOMPARE(check(*updaterFor("/cross-host"), &edges),
                 QString("Could not check for updates: it redirected to another site."));
        // Still 1, from the redirect within the origin: the second redirect was refused before its
        // target was requested.
        QCOMPARE(m_server->requests("/target"), 1);
    }

    void serverTextStaysText()
    {
        m_server->setRoute("/bold", answer("{}", "500 <b>Boom</b>"));
        const auto updater = updaterFor("/bold");
        QList<bool> edges;
        const QString text = check(*updater, &edges);
        QVERIFY2(text.contains("<b>Boom</b>"), qPrintable(text));
        QMessageBox* box = resultWindow();
        QVERIFY(box);
        // text() returns the raw string however it is drawn, so the format is checked as well;
        // Qt's automatic format could take the tags for rich text.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // Looks at the labels inside the box too, since they are what the user sees.
        const QList<QLabel*> labels = box->findChildren<QLabel*>();
        const bool shownLiterally = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->text().contains("<b>Boom</b>") && label->textFormat() == Qt::PlainText;
        });
        QVERIFY(shownLiterally);
    }

    void checksDuringACheckAreIgnored()
    {
        Route silent;
        silent.mode = Route::Mode::Silent;
        m_server->setRoute("/slow", silent);
        const auto updater = updaterFor("/slow", 500);
        QSignalSpy spy(updater.get(), &AppUpdater::canCheckForUpdatesChanged);
        updater->checkForUpdates();
        QVERIFY(!updater->canCheckForUpdates());
        updater->checkForUpdates();
        // The silent route ends by the 500 ms time-out. Had the second call started a check, there
        // would be more than two signals or a second request.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 30000);
        QCOMPARE(m_server->requests("/slow"), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QCOMPARE(spy.at(1).at(0).toBool(), true);
    }

    void destroyedMidCheck()
    {
        Route silent;
        silent.mode = Route::Mode::Silent;
        m_server->setRoute("/hang", silent);
        // The time-out of 60 s keeps the check from ending by itself before the updater is
        // destroyed.
        auto updater = updaterFor("/hang", 60000);
        QSignalSpy spy(updater.get(), &AppUpdater::canCheckForUpdatesChanged);
        updater->checkForUpdates();
        // Waits until the server has the request, so that the updater is destroyed with a transfer
        // really under way.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests("/hang"), 1, 30000);
        updater.reset();
        // Just the false from the start: destruction does not announce that checks are possible
        // again.
        QCOMPARE(spy.count(), 1);
        // Gives anything still queued for the destroyed updater time to run before looking for a
        // window.
        QTest::qWait(100);
        QVERIFY(!resultWindow());
    }

    void windowOfAnEarlierCheckIsReplaced()
    {
        m_server->setRoute("/again", answer("{\"version\": \"0.3.0\", \"page\": \"https://127.0.0.1/x\"}"));
        const auto updater = updaterFor("/again");
        QList<bool> edges;
        check(*updater, &edges);
        check(*updater, &edges);
        int windows = 0;
        // Adds 1 for each visible message box. resultWindow() stops at the first, so it could not
        // show that a second one exists.
        for (QWidget* widget : QApplication::topLevelWidgets())
            windows += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
        QCOMPARE(windows, 1);
    }
};

// The message boxes are widgets and need a QApplication, which this macro creates when the test is
// built with Qt Widgets.
QTEST_MAIN(FeedUpdaterTest)
#include "tst_feedupdater.moc"
