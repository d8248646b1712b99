// Activation and the window title: which windows are brought forward, and that a window is made ready.
#include "services/AppActivation.h"
#include "services/WindowTitle.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

using namespace sonarglow;

class AppWindowsTest : public QObject {
    Q_OBJECT
private slots:
    // Only the window asked for is activated, and only when it is shown and takes focus.
    void activationOfTheWindowAskedFor()
    {
        QWindow focusable;
        QWindow other;
        QWindow refusesFocus;
        refusesFocus.setFlag(Qt::WindowDoesNotAcceptFocus);
        QWindow hidden;
        focusable.show();
        other.show();
        refusesFocus.show();
        hidden.create();
        QWindowSystemInterface::handleWindowActivated(nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(QGuiApplication::focusWindow(), nullptr);

        // Qt warns when a window that refuses focus is asked to take it; and here, offscreen, a raise
        // would only warn that the platform cannot.
        QTest::failOnWarning(QRegularExpression("WindowDoesNotAcceptFocus"));
        QTest::failOnWarning(QRegularExpression("does not support raise"));
        QVERIFY(!screenShowsWindows());
        activateApp(&refusesFocus);
        activateApp(&hidden);
        activateApp(nullptr);
        QTest::qWait(50);
        QCOMPARE(QGuiApplication::focusWindow(), nullptr);
        QVERIFY(!hidden.isVisible());

        // The window created first is asked for; the later one stays as it is.
        activateApp(&focusable);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &focusable, 30000);
        activateApp(&other);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &other, 30000);
    }

    void windowTitle()
    {
        hideWindowTitle(nullptr);
        QWindow window;
        QVERIFY(!window.handle());
        hideWindowTitle(&window);
        QVERIFY(window.handle());
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(AppWindowsTest)
#include "tst_appwindows.moc"
