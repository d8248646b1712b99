// Times from asking for a window to its first frame, as the menu asks ("Show Splash", "Welcome to
// sonarglow…"): the first time, and again after the window was hidden long enough to give back what it
// held; with this process's RssAnon at each step. Run on the display, by bench/qml/memory.py.
#include "app/Settings.h"
#include "app/WindowHosting.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>

using namespace sonarglow;

namespace {

// Takes the place of the App that the program hands to WindowHosting::start(): main asks for a
// window by emitting one of these signals.
class MenuStandIn : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void splashRequested();
    void welcomeRequested();
    void loginItemToggled(bool on);
};

// Anonymous resident memory in kB: the prefix is 8 characters long, so "RssAnon:   5120 kB" is cut
// to "5120 kB" and gives 5120. Returns -1 when the file cannot be opened or has no such line.
long rssAnonKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// A request returns no window, so the width is what tells the windows apart. Hidden ones are
// skipped: null means that none of that width is on show.
QQuickWindow* shownOfWidth(int width)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible() && quick->width() == width)
            return quick;
    }
    return nullptr;
}

// Runs the event loop instead of sleeping, so that fades, timers and frames go on meanwhile.
void settle(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Milliseconds from the request to the window's first frame; -1 when none came within 30 s.
double firstFrameMs(const std::function<void()>& request, int width)
{
    bool drawn = false;
    QMetaObject::Connection connection;
    QElapsedTimer clock;
    clock.start();
    request();
    QQuickWindow* window = shownOfWidth(width);
    // The request must show the window before it returns: if none is visible by now, the result is
    // -1 at once, without the 30 s wait.
    if (!window)
        return -1;
    double ms = -1;
    // A threaded render loop emits frameSwapped on the render thread; queuing runs the lambda on
    // the window's own thread, so ms and drawn need no lock. Further frames may arrive before the
    // disconnect, and the first one's time stands.
    connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!drawn)
            ms = clock.nsecsElapsed() / 1e6;
        drawn = true;
    }, Qt::QueuedConnection);
    const QDeadlineTimer deadline(30000);
    while (!drawn && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the application and Settings exist, so that the run keeps its settings and cache
    // in the temporary directory, not in the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonarglow"));
    QApplication::setOrganizationName(QStringLiteral("Quarrytone"));
    QApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    QApplication::setQuitOnLastWindowClosed(false);
    for (const QString& font : QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.otf")}))
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + font);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    Settings settings(nullptr, QStringLiteral("sonarglow-windows-bench"));
    settings.setWelcomeAtStartup(false);
    MenuStandIn menu;
    WindowHosting hosting(settings, nullptr, [] { return QStringLiteral("Capturing the system mix"); });
    AppOptions options;
    options.verifyAudio = true; // nothing at start: every showing is the menu's
    hosting.start(menu, options);
    settle(500);
    std::printf("RssAnon with no window made yet: %.1f MB\n", rssAnonKb() / 1024.0);

    struct Window {
        const char* name;
        int width;
        std::function<void()> ask;
        std::function<void(QQuickWindow*)> hide;
    };
    // Each width must equal the real window's and differ from the other's, since shownOfWidth
    // searches by nothing else.
    const Window windows[] = {
        {"splash", 640, [&menu] { emit menu.splashRequested(); },
         [](QQuickWindow* window) { QMetaObject::invokeMethod(window, "dismiss"); }},
        {"welcome window", 560, [&menu] { emit menu.welcomeRequested(); },
         [](QQuickWindow* window) { window->close(); }},
    };
    // The windows take turns within a round: 3 rounds print six lines, one "first" and two "later"
    // for each window.
    for (int round = 0; round < rounds; ++round) {
        for (const Window& window : windows) {
            const double ms = firstFrameMs(window.ask, window.width);
            settle(1500);
            const long shownKb = rssAnonKb();
            if (QQuickWindow* quick = shownOfWidth(window.width))
                window.hide(quick);
            // Past the fade, the hiding and the heap's return.
            settle(3000);
            std::printf("%s, %s showing: first frame %.1f ms; RssAnon shown %.1f MB, hidden again %.1f MB\n",
                        window.name, round == 0 ? "first" : "later", ms, shownKb / 1024.0, rssAnonKb() / 1024.0);
            std::fflush(stdout);
        }
    }
    return 0;
}

#include "windows_again.moc"
