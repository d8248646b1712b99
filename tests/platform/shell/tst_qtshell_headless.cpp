#include "platform/shell/QtShell.h"

#include <QTest>

using namespace sonarglow;

// On a platform without a window system there is no top bar: no status item and no panel can be made,
// so the program's start fails as it should instead of drawing where nobody sees it.
class QtShellHeadlessTest : public QObject {
    Q_OBJECT
private slots:
    void nothingCanBeInstalled()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QtShell shell;
        QVERIFY(!QtShell::hasWindowSystem());
        QVERIFY(!shell.createStatusItem("com.quarrytone.sonarglow.status", 108, 24));
        QVERIFY(!shell.createPanelWindow(QRectF(0, 0, 185, 52)));
        QVERIFY(!shell.screens().isEmpty());
        QVERIFY(shell.createFrameClock());
    }
};

QTEST_MAIN(QtShellHeadlessTest)
#include "tst_qtshell_headless.moc"
