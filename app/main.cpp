#include "app/App.h"
#include "app/CommandLine.h"
#include "app/TerminationSignals.h"
#include "app/WindowHosting.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>

#include <cstdio>

using namespace sonarglow;

namespace {

// The strip places its own window on the top bar, which only X11 lets a window do: in a Wayland session
// it goes through XWayland (falling back to Wayland should XWayland not answer). Without a display the
// program still answers --help and --version and runs its headless modes (the device list, the verify
// mode, the one-frame capture) on the offscreen platform.
void choosePlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", wayland ? "xcb;wayland" : "xcb");
        return;
    }
    if (wayland)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInfo("sonarglow: no display found; using the offscreen platform");
}

// Two display paths that cost more than they bring at the size of a strip, each unless the user chose:
// - Mesa's software rasteriser starts a pool of one thread per core, and waking it each frame costs far
//   more than the drawing, so it draws on the calling thread (only that rasteriser reads the variable,
//   before its first context);
// - a frame sent through X shared memory is a round trip whose completion event wakes Qt's XCB event
//   thread and then the main thread; a plain put of the strip's few kilobytes wakes neither.
void chooseLeanDisplayPaths()
{
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", "0");
    // Qt reads only whether this one is set, so "0" asks for shared memory back.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    else if (qgetenv("QT_XCB_NO_MITSHM") == "0")
        qunsetenv("QT_XCB_NO_MITSHM");
}

void registerFonts()
{
    const QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.otf")}, QDir::Files);
    for (const QString& file : files) {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file) < 0)
            qWarning("sonarglow: could not load font %s", qPrintable(file));
    }
}

} // namespace

int main(int argc, char** argv)
{
    choosePlatform();
    chooseLeanDisplayPaths();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonarglow"));
    QApplication::setOrganizationName(QStringLiteral("Quarrytone"));
    QApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    QApplication::setQuitOnLastWindowClosed(false);
    registerFonts();

    CommandLine commandLine;
    commandLine.parser().process(application);
    // Mistakes the parser cannot see end the same way as its own, before anything starts.
    if (const QString error = commandLine.usageError(); !error.isEmpty()) {
        std::fputs(qPrintable(QCoreApplication::applicationName() + QStringLiteral(": ") + error + u'\n'), stderr);
        return 1;
    }
    const App::Options options = commandLine.options(QProcessEnvironment::systemEnvironment());

    // SIGINT and SIGTERM quit through the event loop, so the stop sequence runs; a one-shot mode cut
    // short that way then ends with a failure.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &application,
                     [] { QCoreApplication::exit(TerminationSignals::statusAfterSignal()); });

    auto app = std::make_unique<App>(options, nullptr);
    if (!app->start())
        return 1;

    int status = 0;
    {
        // The splash and welcome windows; torn down before the controller.
        WindowHosting hosting(app->settings(), app->analytics(), [&app] { return app->captureStatus(); });
        hosting.start(*app, options);
        status = QApplication::exec();
    }
    app.reset();
    return status;
}
