// The welcome window on a 1280 x 800 screen under a window manager that frames it (openbox, on a
// display of the test's own): the built-in page is 800 high, so the window with its frame would reach
// past the screen; it takes the screen's available height less its frame, stays inside the available
// area, and its page scrolls to the footer.
#include "app/Settings.h"
#include "app/WindowHosting.h"

#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramIdentity.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sonarglow;

namespace {

// Carries nothing but the three signals that WindowHosting::start() is given to listen to. The
// test emits welcomeRequested() itself, where a menu would do it in the program.
class StandInController : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void splashRequested();
    void welcomeRequested();
    void loginItemToggled(bool on);
};

// Knows the window by three signs: a QQuickWindow, visible, exactly 560 wide. If the page's width
// changes, this returns null and the test stops at its QVERIFY, so the number here has to follow
// the page.
QQuickWindow* welcomeWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible() && quick->width() == 560)
            return quick;
    }
    return nullptr;
}

} // namespace

class WelcomeScreenRoomTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(test::PrivateDisplay::current()->problem());
        QVERIFY(m_home.isValid());
        // Set before the test makes its Settings and windows, so that what they keep under the XDG
        // folders lands in the temporary directory and not in the user's home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath("cache")));
    }

    void tallPageScrollsInsideTheScreen()
    {
        // Declared first so that it is destroyed last: if a check below fails and returns early,
        // the hosting and its window go while the window manager still runs.
        test::DesktopProgram openbox("openbox", {"--sm-disable"});
        SONARGLOW_REQUIRE(openbox.problem());
        Settings settings(nullptr, QStringLiteral("sonarglow-screenroom-test"));
        StandInController controller;
        AppOptions options;
        options.verifyAudio = true; // no splash at start: the menu asks for the welcome window
        auto hosting = std::make_unique<WindowHosting>(settings, nullptr, [] { return QStringLiteral("Capturing the system mix"); });
        hosting->start(controller, options);
        emit controller.welcomeRequested();
        QQuickWindow* window = welcomeWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        // The frame is added by the window manager after the window is shown, so the margins are
        // zero for a while. Reading them earlier would make the room below too large by the height
        // of the frame.
        QTRY_VERIFY_WITH_TIMEOUT(window->frameMargins().top() > 0, 30000);

        auto* page = window->findChild<QQuickItem*>("page");
        auto* scroller = window->findChild<QQuickItem*>("scroller");
        QVERIFY(page && scroller);
        const qreal content = page->implicitHeight();
        // Guards the premise of the test: a page shorter than the screen would fit and have
        // nothing to scroll.
        QVERIFY(content >= 800);
        const QRect available = window->screen()->availableGeometry();
        const QMargins frame = window->frameMargins();
        // For example, an available height of 800 with a frame of 20 above and 5 below leaves a
        // room of 775. A page 800 high then scrolls by 25.
        const int room = available.height() - frame.top() - frame.bottom();
        QTRY_COMPARE_WITH_TIMEOUT(window->height(), room, 30000);
        // Minimum and maximum both equal the room, so the height is fixed and the user cannot drag
        // the window past the screen.
        QCOMPARE(window->minimumHeight(), room);
        QCOMPARE(window->maximumHeight(), room);
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(window->frameGeometry()),
                                  qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                 .arg(window->frameGeometry().x())
                                                 .arg(window->frameGeometry().y())
                                                 .arg(window->frameGeometry().width())
                                                 .arg(window->frameGeometry().height())),
                                  30000);
        QVERIFY(content > room);
        QTRY_VERIFY_WITH_TIMEOUT(scroller->property("scrolls").toBool(), 30000);

        // The wheel brings the footer into the window.
        auto* done = window->findChild<QQuickItem*>("done");
        QVERIFY(done);
        for (int turn = 0; turn < 10; ++turn) {
            // A negative vertical angle scrolls down, and 120 is one notch of a common wheel. Ten
            // notches ask for more than a small overflow needs; the check after the loop expects
            // the page to stop exactly at its end.
            QWheelEvent wheel(QPointF(200, 300), window->mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &wheel);
        }
        QTRY_COMPARE_WITH_TIMEOUT(scroller->property("contentY").toReal(), content - room, 30000);
        // The lower edge of the button, in window coordinates, must not lie below the visible
        // height.
        QVERIFY(done->mapToItem(window->contentItem(), QPointF(0, done->height())).y() <= room);

        window->hide();
        // Delivers the queued calls posted so far while the hosting still exists; reset() would
        // discard those addressed to objects it destroys.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        hosting.reset();
        // topLevelWindows() returns a list of its own, so deleting a window inside the loop does
        // not disturb the iteration.
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (qobject_cast<QQuickWindow*>(window))
                delete window;
        }
    }
};

int main(int argc, char** argv)
{
    // Made before the application, which connects to a display in its constructor, and destroyed
    // after it.
    test::PrivateDisplay display;
    QApplication application(argc, argv);
    test::takeTheProgramsIdentity();
    WelcomeScreenRoomTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_welcome_screenroom.moc"
