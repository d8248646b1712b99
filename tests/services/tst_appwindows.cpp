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
    void activationPicksVisibleWindowsThatTakeFocus()
    {
        QWindow focusable;
        QWindow refusesFocus;
        refusesFocus.setFlag(Qt::WindowDoesNotAcceptFocus);
        QWindow hidden;
        focusable.show();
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
        activateApp();

        // The window that refuses focus comes later in the list; had it been activated, it would hold
        // the focus now. The hidden one stays hidden.
        QTRY_COMPARE(QGuiApplication::focusWindow(), &focusable);
        QVERIFY(!hidden.isVisible());
    }

    void activationWithoutWindowsDoesNothing()
    {
        activateApp();
        QCOMPARE(QGuiApplication::focusWindow(), nullptr);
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
