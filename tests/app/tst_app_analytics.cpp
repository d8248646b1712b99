// The controller with usage analytics against an analytics server of the test's own on 127.0.0.1:
// the first minute on the wire, a look change, the switch in the menu ending all traffic, and quitting
// while the server takes requests and never answers.
#include "app/App.h"

#include "platform/testing/FakeShell.h"
#include "services/MachineId.h"
#include "services/UsageAnalytics.h"
#include "support/AnalyticsProbe.h"
#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace sonarglow {

namespace {

using test::LoopbackHttpServer;
using Route = LoopbackHttpServer::Route;

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233");

} // namespace

class TestAppAnalytics : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;
    FakeShell m_shell;
    std::unique_ptr<LoopbackHttpServer> m_server;

    // The build names the test's server and key; the kit wakes every `updateInterval`.
    void pointAnalyticsAtTheServer(std::chrono::milliseconds updateInterval, std::chrono::milliseconds settingsHour,
                                   std::chrono::milliseconds timeout = 30s)
    {
        UsageAnalytics::Setup& setup = UsageAnalytics::createSetup();
        setup.appKey = kKey;
        setup.serverUrl = m_server->url(QString()).toString();
        setup.tuning = {};
        setup.tuning.updateInterval = updateInterval;
        setup.tuning.settingsHour = settingsHour;
        setup.tuning.transferTimeout = timeout;
    }

    std::unique_ptr<App> startApp()
    {
        App::Options options;
        options.fakeAudio = true;
        auto app = std::make_unique<App>(options, nullptr);
        app->settings().setUseNotchPanel(false);
        if (!app->start())
            return nullptr;
        return app;
    }

    QList<LoopbackHttpServer::Request> received(const QByteArray& path) const
    {
        QList<LoopbackHttpServer::Request> matching;
        for (const LoopbackHttpServer::Request& request : m_server->received()) {
            if (request.target == path)
                matching << request;
        }
        return matching;
    }

    QStringList delivered() const
    {
        QStringList summaries;
        for (const LoopbackHttpServer::Request& request : received("/i"))
            summaries << test::requestSummary(request.body);
        return summaries;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        Shell::setInstance(&m_shell);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
    void cleanupTestCase()
    {
        UsageAnalytics::createSetup() = {};
        Shell::setInstance(nullptr);
    }
    void init()
    {
        QFile::remove(m_config.filePath("Quarrytone/sonarglow.conf"));
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
        m_server->setRoute("/o/sdk", Route::answer(R"({"c":{}})"));
        m_server->setRoute("/i", Route::answer(R"({"result":"Success"})"));
    }
    void cleanup() { m_server.reset(); }

    // The settings request at once; the session start, the five start-up details in order and the
    // events with "launch" at the first wake, all as form posts.
    void firstMinute()
    {
        pointAnalyticsAtTheServer(300ms, 1h);
        auto app = startApp();
        QVERIFY(app);
        QVERIFY(app->analytics());
        QTRY_COMPARE_WITH_TIMEOUT(received("/i").size(), 7, 30000);

        const QList<LoopbackHttpServer::Request> all = m_server->received();
        QCOMPARE(all.first().target, QByteArray("/o/sdk"));
        const QByteArray deviceId = machineId().toUtf8();
        QCOMPARE(all.first().body, "app_key=" + kKey.toUtf8() + "&device_id=" + deviceId + "&method=sc");
        QCOMPARE(received("/o/sdk").size(), 1);

        QCOMPARE(delivered(), (QStringList{"begin", "details app_version=0.3.0", "details os=" + QSysInfo::productType(),
                                           "details os_version=" + QSysInfo::productVersion(), "details look=bars",
                                           "details gradient=signature", "events launch"}));
        const QList<LoopbackHttpServer::Request> queued = received("/i");
        const QByteArrayList base{"app_key", "device_id", "dow", "hour", "timestamp", "tz"};
        const auto withBase = [&base](QByteArrayList own) {
            own += base;
            std::sort(own.begin(), own.end());
            return own;
        };
        QCOMPARE(test::fieldNames(queued[0].body),
                 withBase({"begin_session", "metrics", "sdk_name", "sdk_version"}));
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(test::fieldNames(queued[i].body), withBase({"user_details"}));
        QCOMPARE(test::fieldNames(queued[6].body), withBase({"events"}));
        for (const LoopbackHttpServer::Request& request : m_server->received()) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
            QCOMPARE(test::parseForm(request.body).value("device_id"), deviceId);
            QCOMPARE(test::parseForm(request.body).value("app_key"), kKey.toUtf8());
        }
        const QJsonObject launch = test::eventsOf(queued[6].body).first().toObject();
        QCOMPARE(launch.keys(), (QStringList{"count", "dow", "hour", "key", "timestamp"}));
    }

    // A look change adds its event and the "look" detail; the switch delivers what was queued, the
    // session end last, and then nothing leaves: neither over a wake nor over a settings interval.
    void lookChangeThenSwitchOff()
    {
        pointAnalyticsAtTheServer(200ms, 100ms); // settings every 400 ms
        auto app = startApp();
        QVERIFY(app);
        QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), 7, 30000);

        app->onMenuAction(QStringLiteral("viz:ring"));
        app->onMenuAction(QStringLiteral("toggle-analytics"));
        QVERIFY(!app->analytics()->enabled());
        QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), 10, 30000);
        QCOMPARE(delivered().mid(7), (QStringList{"events look_changed", "details look=ring", "end"}));
        const QJsonObject lookChanged = test::eventsOf(received("/i")[7].body).first().toObject();
        QCOMPARE(lookChanged.value("segmentation").toObject(), (QJsonObject{{"look", "ring"}}));
        QCOMPARE(QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quarrytone", "sonarglow")
                     .value("analyticsEnabled")
                     .toBool(),
                 false);

        app->onMenuAction(QStringLiteral("viz:lines")); // recorded nowhere
        const int requests = int(m_server->received().size());
        QTest::qWait(1000); // five wakes and two settings intervals
        QCOMPARE(int(m_server->received().size()), requests);
    }

    // Quitting while the server takes every request and never answers: the controller is gone long
    // before the transfer time-out, and with it every thread of the kit. Meanwhile recording returns
    // at once.
    void quitWhileTheServerStalls()
    {
        m_server->setRoute("/o/sdk", Route::silent());
        m_server->setRoute("/i", Route::silent());
        pointAnalyticsAtTheServer(200ms, 1h, 10min);
        auto app = startApp();
        QVERIFY(app);
        QTRY_VERIFY_WITH_TIMEOUT(received("/o/sdk").size() == 1 && received("/i").size() == 1, 30000);
        QCOMPARE(test::kitThreadCount(), 2);

        app->analytics()->event(QStringLiteral("look_changed"), {{QStringLiteral("look"), QStringLiteral("ring")}});
        app->analytics()->property(QStringLiteral("look"), QStringLiteral("ring"));
        app->onMenuAction(QStringLiteral("viz:mirror"));

        QElapsedTimer quitting;
        quitting.start();
        app.reset();
        QVERIFY2(quitting.elapsed() < 60'000, qPrintable(QStringLiteral("quit took %1 ms").arg(quitting.elapsed())));
        QVERIFY(test::kitThreadsGone());
    }
};

} // namespace sonarglow

QTEST_MAIN(sonarglow::TestAppAnalytics)
#include "tst_app_analytics.moc"
