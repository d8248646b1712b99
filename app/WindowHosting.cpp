#include "app/WindowHosting.h"

#include "app/IntegerSwitch.h"
#include "app/QuickGraphics.h"
#include "app/ScreenRoom.h"
#include "app/Settings.h"
#include "app/TerminationSignals.h"
#include "capture/LogText.h"
#include "platform/services/HeapTrim.h"
#include "qml/SiteNetworkAccessFactory.h"
#include "qml/SiteSettings.h"
#include "services/AppActivation.h"
#include "services/WindowTitle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace sonarglow {

WindowHosting::Setup WindowHosting::Setup::fromBuild()
{
    Setup setup;
    setup.siteHost = QString::fromLatin1(kSiteHost);
    setup.repositoryUrl = QString::fromLatin1(kRepositoryUrl);
    return setup;
}

WindowHosting::WindowHosting(Settings& settings, Analytics* analytics, std::function<QString()> captureStatus,
                             Setup setup)
    : m_settings(settings), m_analytics(analytics), m_captureStatus(std::move(captureStatus)), m_setup(std::move(setup))
{
    // Before the first Qt Quick window: without an alpha channel the splash's cut corners are opaque.
    QQuickWindow::setDefaultAlphaBuffer(true);
    m_network = std::make_unique<SiteNetworkAccessFactory>(m_setup.siteHost, m_setup.routes);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->setNetworkAccessManagerFactory(m_network.get());
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_splashComponent = std::make_unique<QQmlComponent>(m_engine.get(), m_setup.splashUrl);
    m_bridge = std::make_unique<WelcomeBridge>(*m_network);
    m_bridge->setAnalytics(m_analytics);
    m_bridge->setSettings(&m_settings);
    m_engine->rootContext()->setContextProperty(QStringLiteral("welcome"), m_bridge.get());
    m_welcomeComponent = std::make_unique<QQmlComponent>(m_engine.get(), m_setup.welcomeUrl);
    m_heapReturn.setSingleShot(true);
    m_heapReturn.setInterval(kHeapReturnDelayMs);
    connect(&m_heapReturn, &QTimer::timeout, this, [] { returnFreeHeap(); });
    // The welcome window goes before the engine does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowHosting::deleteWelcomeWindow);
}

WindowHosting::~WindowHosting()
{
    delete m_welcomeWindow; // normally gone already, at aboutToQuit
}

// A signal the render thread emits on a window with QML handlers reaches it through a queued helper
// object, which Qt never frees if the window is gone when it arrives: rendering stops first, and those
// arrive before the window goes.
void WindowHosting::deleteWelcomeWindow()
{
    if (!m_welcomeWindow)
        return;
    m_welcomeWindow->hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    delete m_welcomeWindow;
}

bool WindowHosting::startWelcomeCapture()
{
    if (!qEnvironmentVariableIsSet("SONARGLOW_WELCOME_SHOT"))
        return false;
    TerminationSignals::markOneShotMode();
    const QString path = qEnvironmentVariable("SONARGLOW_WELCOME_SHOT");
    int delayMs = kWelcomeShotDelayMs;
    if (int requested = 0; integerSwitch("SONARGLOW_WELCOME_SHOT_MS", &requested) && requested >= 1)
        delayMs = requested;
    showWelcome(QStringLiteral("menu"));
    // A precise timer: the capture promises the whole delay, and a coarse one may fire 5% early.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, path] {
        if (m_welcomeWindow)
            capture(m_welcomeWindow, path);
        else
            failCapture(path);
    });
    return true;
}

void WindowHosting::startSplash(const AppOptions& options)
{
    // Headless (the offscreen platform) there is no one to see it, and Qt's software renderer there
    // would keep its picture until exit; a capture of it says it has nothing to capture.
    if (options.shotPath.isEmpty() && !options.verifyAudio) {
        if (screenShowsWindows())
            showSplash(kStartupDwellMs);
        else if (qEnvironmentVariableIsSet("SONARGLOW_SPLASH_SHOT"))
            failCapture(qEnvironmentVariable("SONARGLOW_SPLASH_SHOT"));
    }
    // The connection stays: every later hiding of the splash (also one the menu opened) brings the
    // welcome window while the preference is on.
    if (m_settings.welcomeAtStartup() && m_splashWindow)
        connect(m_splashWindow, &QWindow::visibleChanged, this, &WindowHosting::onSplashVisibleChanged);
}

void WindowHosting::onSplashVisibleChanged(bool visible)
{
    if (visible || !m_settings.welcomeAtStartup())
        return;
    const bool shownBefore = m_settings.welcomeShown();
    m_settings.setWelcomeShown();
    showWelcome(shownBefore ? QStringLiteral("startup") : QStringLiteral("first_run"));
}

QQuickWindow* WindowHosting::windowFrom(QQmlComponent& component, const char* what, const QVariantMap& properties)
{
    // Qt reads the renderer's choice only before its first window.
    if (component.isReady())
        chooseQuickGraphics();
    // Qt 6.4 crashes creating from a component that failed to load, so that is never tried.
    QObject* object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    if (auto* window = qobject_cast<QQuickWindow*>(object)) {
        reportSceneGraphErrors(window, what);
        releaseWhileHidden(window);
        return window;
    }
    delete object;
    const QString why = object || !component.isError() ? QStringLiteral("not a window") : component.errorString().trimmed();
    qWarning("sonarglow: %s failed to load: %s", what, qUtf8Printable(logText(why)));
    return nullptr;
}

// Both windows are hidden most of the run and shown again from the menu. While hidden, each gives back
// its scene graph with its textures and, with the last window, the graphics context; what that freed
// goes back to the system a moment later, once the render thread has let go of it.
void WindowHosting::releaseWhileHidden(QQuickWindow* window)
{
    window->setPersistentSceneGraph(false);
    window->setPersistentGraphics(false);
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (visible)
            return;
        window->releaseResources();
        m_heapReturn.start();
    });
}

void WindowHosting::showSplash(int dwellMs)
{
    const bool capturing = qEnvironmentVariableIsSet("SONARGLOW_SPLASH_SHOT");
    const QString path = qEnvironmentVariable("SONARGLOW_SPLASH_SHOT");
    if (capturing)
        TerminationSignals::markOneShotMode();
    if (!m_splashWindow)
        m_splashWindow = windowFrom(*m_splashComponent, "splash");
    if (!m_splashWindow) {
        if (capturing)
            failCapture(path);
        return;
    }
    m_splashWindow->setProperty("dwellMs", dwellMs);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint centre = screen->availableGeometry().center();
        const QRect frame = m_splashWindow->geometry();
        m_splashWindow->setPosition(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2);
    }
    QMetaObject::invokeMethod(m_splashWindow, "appear");
    if (capturing) {
        QTimer::singleShot(kSplashShotDelayMs, Qt::PreciseTimer, m_splashWindow, [this, path] {
            if (m_splashWindow)
                capture(m_splashWindow, path);
        });
    }
    activateApp(m_splashWindow);
}

void WindowHosting::showWelcome(const QString& mode)
{
    if (!m_welcomeWindow) {
        m_welcomeWindow = windowFrom(*m_welcomeComponent, "welcome window",
                                     {{QStringLiteral("siteHost"), m_setup.siteHost},
                                      {QStringLiteral("repositoryUrl"), m_setup.repositoryUrl}});
        if (m_welcomeWindow) {
            hideWindowTitle(m_welcomeWindow);
            m_welcomeRoom = new ScreenRoom(m_welcomeWindow);
        }
    }
    if (!m_welcomeWindow)
        return;
    m_bridge->setCaptureStatus(m_captureStatus());
    emit m_bridge->openAtLoginChanged();
    m_welcomeRoom->update();
    m_welcomeWindow->show();
    activateApp(m_welcomeWindow);
    m_bridge->shown(mode);
}

void WindowHosting::capture(QQuickWindow* window, const QString& path)
{
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        qWarning("sonarglow: could not write %s", qUtf8Printable(logText(path)));
        QCoreApplication::exit(1);
        return;
    }
    qInfo("sonarglow: wrote %s (%dx%d px)", qUtf8Printable(logText(path)), image.width(), image.height());
    QCoreApplication::exit(0);
}

void WindowHosting::failCapture(const QString& path)
{
    qWarning("sonarglow: could not write %s: no window to capture", qUtf8Printable(logText(path)));
    // Also when the splash fails at start, before the event loop runs (which an exit now would miss).
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

} // namespace sonarglow
