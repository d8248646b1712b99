// The hosting of the splash and welcome windows, on the display, over a stand-in for the controller:
// which window follows the splash in which mode, when no splash shows, the menu's requests, and what a
// component that gives no window does to the capture modes.
#include "app/Settings.h"
#include "app/WindowHosting.h"
#include "services/LoginItem.h"

#include "support/EventLoop.h"
#include "support/HarnessCheck.h"
#include "support/LoggedLines.h"
#include "support/ProgramIdentity.h"
#include "support/RecordingAnalytics.h"
#include "support/WindowStacking.h"

#include <QApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace sonarglow;
using sonarglow::test::RecordingAnalytics;

namespace {

// The controller's side of the hosting: its three requests and its capture line.
class StandInController : public QObject {
    Q_OBJECT
public:
    QString status = QStringLiteral("Capturing the system mix");

Q_SIGNALS:
    void splashRequested();
    void welcomeRequested();
    void loginItemToggled(bool on);
};

// The Qt Quick windows there are now that are shown, by their width: 640 is the splash, 560 the welcome.
QQuickWindow* shownWindowOfWidth(int width)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible() && quick->width() == width)
            return quick;
    }
    return nullptr;
}

int quickWindows()
{
    int count = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        count += qobject_cast<QQuickWindow*>(window) ? 1 : 0;
    return count;
}

using sonarglow::test::runEventLoop;

// The warnings logged while it lives.
struct Warnings : sonarglow::test::LoggedLines {
    Warnings() : LoggedLines(QtWarningMsg) {}
};

QUrl notAWindow()
{
    return QUrl::fromLocalFile(qEnvironmentVariable("SONARGLOW_TEST_DATA") + QStringLiteral("/data/NotAWindow.qml"));
}

} // namespace

class WindowHostingTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    std::unique_ptr<Settings> m_settings;
    RecordingAnalytics m_analytics;
    StandInController m_controller;
    std::unique_ptr<WindowHosting> m_hosting;

    // A fresh hosting, as at the start of a run.
    WindowHosting* hosting(WindowHosting::Setup setup = WindowHosting::Setup::fromBuild())
    {
        endRun();
        m_hosting = std::make_unique<WindowHosting>(*m_settings, &m_analytics, [this] { return m_controller.status; },
                                                    std::move(setup));
        return m_hosting.get();
    }

    // The splash outlives its hosting (it is never deleted there); the test deletes it, and any other
    // window, while the engine is still there. Hidden first, they render no more, and the signals their
    // rendering queued arrive while they still exist: Qt never frees its helper for such a signal if the
    // window is gone.
    void endRun()
    {
        QList<QQuickWindow*> windows;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (auto* quickWindow = qobject_cast<QQuickWindow*>(window))
                windows << quickWindow;
        }
        for (QQuickWindow* window : windows) {
            // Not a hiding the hosting should answer with the welcome window.
            QObject::disconnect(window, nullptr, m_hosting.get(), nullptr);
            window->hide();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        qDeleteAll(windows);
        m_hosting.reset();
    }

    // The splash hides as after its dwell.
    static void dismissSplash()
    {
        QQuickWindow* splash = shownWindowOfWidth(640);
        QVERIFY(splash);
        QMetaObject::invokeMethod(splash, "dismiss");
        QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::displayProblem());
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath("cache")));
        m_settings = std::make_unique<Settings>(nullptr, QStringLiteral("sonarglow-hosting-test"));
    }

    void init()
    {
        m_analytics.m_events.clear();
        qunsetenv("SONARGLOW_WELCOME_SHOT");
        qunsetenv("SONARGLOW_WELCOME_SHOT_MS");
        qunsetenv("SONARGLOW_SPLASH_SHOT");
    }

    void cleanup() { endRun(); }

    // The very first start shows the welcome window as "first_run" when the splash hides, later starts
    // as "startup", and with the preference off none follows.
    void welcomeAfterTheSplash()
    {
        m_settings->setWelcomeAtStartup(true);
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quarrytone", "sonarglow-hosting-test")
            .remove("app/welcomeShown");
        const QStringList modes = {"first_run", "startup"};
        for (const QString& mode : modes) {
            hosting()->start(m_controller, AppOptions{});
            QQuickWindow* splash = shownWindowOfWidth(640);
            QVERIFY(splash);
            QCOMPARE(splash->property("dwellMs").toInt(), 4000);
            QVERIFY(!shownWindowOfWidth(560));
            dismissSplash();
            QTRY_VERIFY_WITH_TIMEOUT(shownWindowOfWidth(560), 30000);
            QCOMPARE(m_analytics.m_events, QStringList{"welcome_shown{mode=" + mode + "}"});
            QVERIFY(m_settings->welcomeShown());
            m_analytics.m_events.clear();
        }
        m_settings->setWelcomeAtStartup(false);
        hosting()->start(m_controller, AppOptions{});
        dismissSplash();
        QTest::qWait(300);
        QVERIFY(!shownWindowOfWidth(560));
        QCOMPARE(m_analytics.m_events, QStringList());
        m_settings->setWelcomeAtStartup(true);
    }

    // Each hiding of the splash brings the welcome window again while the preference is on, also one the
    // menu opened; the menu's splash stays until clicked.
    void menuRequests()
    {
        m_settings->setWelcomeAtStartup(true);
        hosting()->start(m_controller, AppOptions{});
        QQuickWindow* splash = shownWindowOfWidth(640);
        dismissSplash();
        QTRY_VERIFY_WITH_TIMEOUT(shownWindowOfWidth(560), 30000);
        QQuickWindow* welcome = shownWindowOfWidth(560);
        welcome->close();
        emit m_controller.splashRequested();
        QCOMPARE(shownWindowOfWidth(640), splash); // the same window again
        QCOMPARE(splash->property("dwellMs").toInt(), 0);
        QCOMPARE(splash->position(), QGuiApplication::primaryScreen()->availableGeometry().center()
                                         - QPoint(splash->width() / 2, splash->height() / 2));
        dismissSplash();
        QTRY_VERIFY_WITH_TIMEOUT(welcome->isVisible(), 30000);
        QCOMPARE(m_analytics.m_events.last(), QStringLiteral("welcome_shown{mode=startup}"));

        // The menu's welcome entry; the capture line is the controller's as it is at each showing.
        welcome->close();
        m_controller.status = QStringLiteral("Capturing the speakers");
        emit m_controller.welcomeRequested();
        QVERIFY(welcome->isVisible());
        QCOMPARE(m_analytics.m_events.last(), QStringLiteral("welcome_shown{mode=menu}"));
        auto* line = welcome->findChild<QObject*>("captureStatus");
        QVERIFY(line);
        QCOMPARE(line->property("text").toString(), QStringLiteral("Capturing the speakers"));

        // The menu switched the login item: the window's switch reads it again.
        auto* loginSwitch = welcome->findChild<QObject*>("loginSwitch");
        QVERIFY(loginSwitch);
        launchAtLogin::setEnabled(true);
        QVERIFY(!loginSwitch->property("on").toBool());
        emit m_controller.loginItemToggled(true);
        QVERIFY(loginSwitch->property("on").toBool());
        launchAtLogin::setEnabled(false);
        emit m_controller.loginItemToggled(false);
        QVERIFY(!loginSwitch->property("on").toBool());
    }

    // The window just asked for ends on top with the focus; the program's other windows (here two that
    // stand for the settings window and the diagnostics, made after the welcome window and stacked
    // against the order they were made in) keep their order beneath it.
    void windowAskedForComesToTheFront_data()
    {
        QTest::addColumn<bool>("splashAsked");
        QTest::newRow("welcome window over the settings") << false;
        QTest::newRow("splash over the welcome window") << true;
    }

    void windowAskedForComesToTheFront()
    {
        QFETCH(bool, splashAsked);
        m_settings->setWelcomeAtStartup(true);
        hosting()->start(m_controller, AppOptions{});
        QQuickWindow* splash = shownWindowOfWidth(640);
        QVERIFY(splash);
        dismissSplash();
        QTRY_VERIFY_WITH_TIMEOUT(shownWindowOfWidth(560), 30000);
        QQuickWindow* welcome = shownWindowOfWidth(560);
        welcome->close();

        QWindow older;
        QWindow newer;
        for (QWindow* window : {&older, &newer}) {
            window->setGeometry(100, 100, 300, 200);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
        }
        older.raise();
        older.requestActivate();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &older, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(test::stackingOrder({&older, &newer}), (QList<QWindow*>{&newer, &older}), 30000);

        emit m_controller.welcomeRequested();
        QList<QWindow*> expected{&newer, &older, welcome};
        if (splashAsked) {
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), welcome, 30000);
            emit m_controller.splashRequested();
            QVERIFY(splash->isVisible());
            expected << splash;
        }
        QWindow* asked = expected.last();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), asked, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(test::stackingOrder(expected), expected, 30000);
        older.hide();
        newer.hide();
    }

    void noSplashForAOneFrameCaptureOrTheVerifyMode_data()
    {
        QTest::addColumn<QString>("shotPath");
        QTest::addColumn<bool>("verifyAudio");
        QTest::newRow("shot") << "frame.png" << false;
        QTest::newRow("verify-audio") << "" << true;
    }

    void noSplashForAOneFrameCaptureOrTheVerifyMode()
    {
        QFETCH(QString, shotPath);
        QFETCH(bool, verifyAudio);
        AppOptions options;
        options.shotPath = shotPath;
        options.verifyAudio = verifyAudio;
        hosting()->start(m_controller, options);
        QCOMPARE(quickWindows(), 0);
        // The menu's entries still work.
        emit m_controller.splashRequested();
        QVERIFY(shownWindowOfWidth(640));
        emit m_controller.welcomeRequested();
        QVERIFY(shownWindowOfWidth(560));
    }

    // A component that gives no window: the warning at each attempt, and a capture mode that asked for
    // that window ends with status 1.
    void componentWithoutAWindow_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("shotSwitch");
        QTest::addColumn<QString>("loadWarning");
        QTest::newRow("splash, splash capture") << "splash" << "SONARGLOW_SPLASH_SHOT"
                                                << "sonarglow: splash failed to load: not a window";
        QTest::newRow("welcome, welcome capture") << "welcome" << "SONARGLOW_WELCOME_SHOT"
                                                  << "sonarglow: welcome window failed to load: not a window";
        QTest::newRow("splash, no capture") << "splash" << "" << "sonarglow: splash failed to load: not a window";
        QTest::newRow("welcome, no capture") << "welcome" << ""
                                             << "sonarglow: welcome window failed to load: not a window";
    }

    void componentWithoutAWindow()
    {
        QFETCH(QString, which);
        QFETCH(QString, shotSwitch);
        QFETCH(QString, loadWarning);
        const QString path = m_home.filePath("never.png");
        if (!shotSwitch.isEmpty())
            qputenv(qPrintable(shotSwitch), QFile::encodeName(path));
        qputenv("SONARGLOW_WELCOME_SHOT_MS", "100");
        WindowHosting::Setup setup = WindowHosting::Setup::fromBuild();
        (which == "splash" ? setup.splashUrl : setup.welcomeUrl) = notAWindow();
        Warnings warnings;
        hosting(setup)->start(m_controller, AppOptions{});
        if (which == "welcome")
            emit m_controller.welcomeRequested();
        const int status = runEventLoop(shotSwitch.isEmpty() ? 300 : 30000);
        QVERIFY2(Warnings::lines().contains(loadWarning), qPrintable(Warnings::lines().join('\n')));
        if (shotSwitch.isEmpty()) {
            QCOMPARE(status, 99); // nothing ends the run
        } else {
            QCOMPARE(status, 1);
            QVERIFY(Warnings::lines().contains("sonarglow: could not write " + path + ": no window to capture"));
            QVERIFY(!QFile::exists(path));
        }
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    test::takeTheProgramsIdentity();
    WindowHostingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowhosting.moc"
