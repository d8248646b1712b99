// The shell on a display whose geometry is no use: run with QT_SCALE_FACTOR=nan, which gives a device
// pixel ratio that is not a number and a geometry spanning the whole int range. No screen is reported,
// no bar is read, and the status item stays off the top bar, as where there is no room for it.
#include "platform/shell/QtShell.h"
#include "platform/shell/QtStatusItem.h"
#include "support/HarnessCheck.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <cmath>

using namespace sonarglow;

class QtShellBadScaleTest : public QObject {
    Q_OBJECT
private slots:
    void noUsableScreen()
    {
        SONARGLOW_REQUIRE(sonarglow::test::displayProblem());
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("nan"));
        const QScreen* primary = QGuiApplication::primaryScreen();
        QVERIFY(primary);
        QVERIFY(!std::isfinite(primary->devicePixelRatio()));

        QtShell shell;
        QVERIFY(!QtShell::usableGeometry(primary));
        QVERIFY(!QtShell::describe(primary));
        QCOMPARE(shell.screens().size(), 0);
        QCOMPARE(shell.statusBarThickness(), 0.0);
        QVERIFY(shell.topBar().screen.isEmpty());

        auto item = shell.createStatusItem("com.quarrytone.sonarglow.status", 108, 24);
        QVERIFY(item);
        item->setLength(150);
        QTest::qWait(300);
        QVERIFY(!item->isVisible());
        QVERIFY(!item->windowFrame());
        QVERIFY(!item->screen());
    }
};

QTEST_MAIN(QtShellBadScaleTest)
#include "tst_qtshell_badscale.moc"
