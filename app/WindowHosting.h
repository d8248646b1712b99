#pragma once

#include "app/AppOptions.h"
#include "app/WelcomeBridge.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace sonarglow {

class Analytics;
class ScreenRoom;
class Settings;
class SiteNetworkAccessFactory;

// The two QML windows of the program: the QML engine with the splash and welcome components, the
// welcome bridge, the windows made on first use, the welcome window after the splash, and the two
// capture modes that write a window to an image file ("SONARGLOW_WELCOME_SHOT", with its delay
// "SONARGLOW_WELCOME_SHOT_MS", and "SONARGLOW_SPLASH_SHOT"). Made after the controller has started and
// torn down before it. Main thread only.
class WindowHosting : public QObject {
    Q_OBJECT
public:
    // What a build or a test may choose; the program takes the defaults.
    struct Setup {
        QString siteHost;      // the build setting SONARGLOW_SITE_HOST unless a test says otherwise
        QString repositoryUrl; // the build setting SONARGLOW_REPOSITORY_URL likewise
        QUrl splashUrl = QUrl(QStringLiteral("qrc:/qt/qml/sonarglow/qml/Splash.qml"));
        QUrl welcomeUrl = QUrl(QStringLiteral("qrc:/qt/qml/sonarglow/qml/Welcome.qml"));
        // Tests only: an allowed origin ("https://site.test") to the loopback origin that serves it.
        QHash<QString, QUrl> routes;
        static Setup fromBuild();
    };

    static constexpr int kStartupDwellMs = 4000;
    static constexpr int kWelcomeShotDelayMs = 4000;
    static constexpr int kSplashShotDelayMs = 900;
    // From a window's hiding to handing the freed heap back, past the render thread's release.
    static constexpr int kHeapReturnDelayMs = 1000;

    // The engine, the splash component, the bridge (given the settings and the usage analytics, which
    // may be null) and the welcome component, in this order. captureStatus gives the controller's
    // capture line each time the welcome window is shown.
    WindowHosting(Settings& settings, Analytics* analytics, std::function<QString()> captureStatus,
                  Setup setup = Setup::fromBuild());
    ~WindowHosting() override;

    // Follows the controller's requests (its signals splashRequested, welcomeRequested and
    // loginItemToggled), then starts a welcome-window capture, or shows the splash unless a one-frame
    // capture or the verify mode runs; the welcome window follows the splash while the preference is on.
    template <class Controller>
    void start(Controller& controller, const AppOptions& options)
    {
        connect(&controller, &Controller::welcomeRequested, this, [this] { showWelcome(QStringLiteral("menu")); });
        // The menu switched the login item: the window's switch reads it again.
        connect(&controller, &Controller::loginItemToggled, m_bridge.get(), [this] { emit m_bridge->openAtLoginChanged(); });
        if (startWelcomeCapture())
            return;
        startSplash(options);
        connect(&controller, &Controller::splashRequested, this, [this] { showSplash(0); });
    }

    // Makes the splash on first use and shows it again: 4000 ms at start, 0 (until clicked) from the menu.
    void showSplash(int dwellMs);
    // Makes the welcome window on first use, refreshes what it shows and brings it to the front; mode is
    // "menu", "first_run" or "startup".
    void showWelcome(const QString& mode);

private:
    bool startWelcomeCapture();
    void startSplash(const AppOptions& options);
    void onSplashVisibleChanged(bool visible);
    void deleteWelcomeWindow();
    void releaseWhileHidden(QQuickWindow* window);
    QQuickWindow* windowFrom(QQmlComponent& component, const char* what, const QVariantMap& properties = {});
    // Writes the window to the path and ends the run: 0 when written, 1 when not.
    void capture(QQuickWindow* window, const QString& path);
    void failCapture(const QString& path);

    Settings& m_settings;
    Analytics* m_analytics;
    std::function<QString()> m_captureStatus;
    const Setup m_setup;
    // Outlives the engine, which asks it for network access from its own threads too.
    std::unique_ptr<SiteNetworkAccessFactory> m_network;
    // Destroyed in the reverse order: welcome window, welcome component, bridge, splash window (never
    // deleted itself), splash component, engine.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQmlComponent> m_splashComponent;
    QPointer<QQuickWindow> m_splashWindow;
    std::unique_ptr<WelcomeBridge> m_bridge;
    std::unique_ptr<QQmlComponent> m_welcomeComponent;
    QPointer<QQuickWindow> m_welcomeWindow;
    // The welcome window's fit to its screen; a child of the window.
    QPointer<ScreenRoom> m_welcomeRoom;
    QTimer m_heapReturn;
};

} // namespace sonarglow
