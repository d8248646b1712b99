#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace sonarglow::test {

// An Xvfb display of the test's own, for tests that run a window manager and panels or set the root
// window's properties (the harness's display is shared and has none). Made before the application
// object, which then connects to it: the constructor exports DISPLAY, and QT_QPA_PLATFORM as xcb (or as
// offscreen when Xvfb could not start, so that the test can report why). Stopped by its destructor.
class PrivateDisplay {
public:
    // Bare has no panel; TopBar reserves the top 24 pixels in the per-monitor work area, as a top panel
    // under mutter does and as the harness's display does, so the status item has a top bar of its own
    // that no other test's window can cover.
    enum class Desktop { Bare, TopBar };

    explicit PrivateDisplay(Desktop desktop = Desktop::Bare);
    ~PrivateDisplay();

    // Empty when the display is up, else why not.
    QString problem() const { return m_problem; }
    // The folder the display's helpers may keep their files in.
    QString folder() const { return m_folder.path(); }

    // The display of this process, once made.
    static const PrivateDisplay* current();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_server;
    QString m_problem;
};

// A program of the desktop (a window manager, a panel) run on the display until destroyed.
class DesktopProgram {
public:
    DesktopProgram(const QString& program, const QStringList& arguments);
    ~DesktopProgram();

    // Empty when it started and still runs.
    QString problem() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_program;
};

} // namespace sonarglow::test

// A test main whose application object connects to a private display.
#define SONARGLOW_TEST_MAIN_ON_PRIVATE_DISPLAY(TestObject)                         \
    int main(int argc, char** argv)                                                 \
    {                                                                               \
        sonarglow::test::PrivateDisplay display;                                    \
        QGuiApplication application(argc, argv);                                    \
        TestObject test;                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                  \
        return QTest::qExec(&test, argc, argv);                                     \
    }

// A test main whose application object connects to a private display with a reserved top bar.
#define SONARGLOW_TEST_MAIN_ON_PRIVATE_TOP_BAR(TestObject)                          \
    int main(int argc, char** argv)                                                 \
    {                                                                               \
        sonarglow::test::PrivateDisplay display(sonarglow::test::PrivateDisplay::Desktop::TopBar); \
        QGuiApplication application(argc, argv);                                    \
        TestObject test;                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                  \
        return QTest::qExec(&test, argc, argv);                                     \
    }
