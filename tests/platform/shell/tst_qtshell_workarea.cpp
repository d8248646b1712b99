// The top bar as the window manager publishes it on the root window, read on a display of the test's
// own: the thickness from the work area, a change of it as a change of the screens, the window manager's
// name, and what the status item learns of its bar.
#include "platform/shell/QtShell.h"
#include "platform/shell/X11Desktop.h"
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace sonarglow;

namespace {

// Sets (or, with no values, removes) a CARDINAL property of the root window.
void setRootCardinals(const QString& property, const QList<int>& values)
{
    QStringList arguments{"-root"};
    if (values.isEmpty()) {
        arguments << "-remove" << property;
    } else {
        QStringList text;
        for (int value : values)
            text << QString::number(value);
        arguments << "-f" << property << "32c" << "-set" << property << text.join(',');
    }
    QProcess xprop;
    xprop.start("xprop", arguments);
    QVERIFY(xprop.waitForFinished(30000));
    QCOMPARE(xprop.exitCode(), 0);
}

void clearRoot()
{
    for (const char* property : {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_GTK_WORKAREAS_D0", "_GTK_WORKAREAS_D1",
                                 "_NET_SUPPORTING_WM_CHECK"})
        setRootCardinals(property, {});
}

} // namespace

class QtShellWorkAreaTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { clearRoot(); }
    void thicknessFromTheWorkArea_data();
    void thicknessFromTheWorkArea();
    void workAreaChangeIsAScreenChange();
    void stripTakesTheBarsColour();
    void windowManagerFromItsCheckWindow();
};

void QtShellWorkAreaTest::initTestCase()
{
    SONARGLOW_REQUIRE(test::PrivateDisplay::current()->problem());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(X11Desktop().isConnected());
    clearRoot();
}

void QtShellWorkAreaTest::thicknessFromTheWorkArea_data()
{
    using Values = QList<int>;
    QTest::addColumn<Values>("workArea");
    QTest::addColumn<Values>("currentDesktop");
    QTest::addColumn<Values>("gtkWorkAreas");
    QTest::addColumn<double>("thickness");

    QTest::newRow("nothing published") << Values{} << Values{} << Values{} << 0.0;
    QTest::newRow("no top bar") << Values{0, 0, 1280, 772} << Values{} << Values{} << 0.0;
    QTest::newRow("a bottom panel") << Values{0, 0, 1280, 772} << Values{0} << Values{} << 0.0;
    QTest::newRow("a top panel") << Values{0, 28, 1280, 772} << Values{0} << Values{} << 28.0;
    QTest::newRow("the current desktop's area")
        << Values{0, 28, 1280, 772, 0, 40, 1280, 760} << Values{1} << Values{} << 40.0;
    QTest::newRow("a desktop beyond the list takes the first")
        << Values{0, 28, 1280, 772} << Values{3} << Values{} << 28.0;
    QTest::newRow("mutter's per-monitor area wins")
        << Values{0, 0, 2560, 800} << Values{0} << Values{1280, 0, 1280, 800, 0, 32, 1280, 768} << 32.0;
    QTest::newRow("an area spanning monitors is cut to the display")
        << Values{-1280, 24, 3840, 776} << Values{0} << Values{} << 24.0;
    QTest::newRow("more than half the display is no bar") << Values{0, 500, 1280, 300} << Values{0} << Values{} << 0.0;
    QTest::newRow("an area off the display") << Values{2000, 30, 100, 100} << Values{0} << Values{} << 0.0;
    QTest::newRow("a short list") << Values{0, 28} << Values{0} << Values{} << 0.0;
}

void QtShellWorkAreaTest::thicknessFromTheWorkArea()
{
    using Values = QList<int>;
    QFETCH(Values, workArea);
    QFETCH(Values, currentDesktop);
    QFETCH(Values, gtkWorkAreas);
    QFETCH(double, thickness);
    setRootCardinals("_NET_WORKAREA", workArea);
    setRootCardinals("_NET_CURRENT_DESKTOP", currentDesktop);
    setRootCardinals(currentDesktop.value(0) == 1 ? "_GTK_WORKAREAS_D1" : "_GTK_WORKAREAS_D0", gtkWorkAreas);

    QtShell shell;
    QCOMPARE(shell.statusBarThickness(), thickness);
    const StripPlacement::Bar bar = shell.topBar();
    QCOMPARE(bar.thicknessPt, thickness);
    QCOMPARE(bar.screen, QRectF(0, 0, 1280, 800));
    // Xvfb is plain X11: its pixels can be read.
    QVERIFY(bar.pixelsReadable);
}

void QtShellWorkAreaTest::workAreaChangeIsAScreenChange()
{
    QtShell shell;
    QSignalSpy changes(&shell, &Shell::screenParametersChanged);
    // A panel that starts after the program.
    setRootCardinals("_NET_WORKAREA", {0, 30, 1280, 770});
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 30000);
    QCOMPARE(shell.statusBarThickness(), 30.0);
    // A burst of changes settles into one.
    setRootCardinals("_NET_CURRENT_DESKTOP", {0});
    setRootCardinals("_GTK_WORKAREAS_D0", {0, 32, 1280, 768});
    setRootCardinals("_NET_WORKAREA", {0, 32, 1280, 768});
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, 30000);
    QTest::qWait(200);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(shell.statusBarThickness(), 32.0);
    // A switch of desktops that keeps the bar is none either, nor are other properties of the root.
    setRootCardinals("_NET_CURRENT_DESKTOP", {1});
    setRootCardinals("_SONARGLOW_TEST_OTHER", {1});
    QTest::qWait(200);
    QCOMPARE(changes.count(), 2);
    setRootCardinals("_SONARGLOW_TEST_OTHER", {});
}

void QtShellWorkAreaTest::stripTakesTheBarsColour()
{
    // A panel of the test's own along the top edge, in one flat colour, with the work area it reserves.
    const QColor panelColour(0x28, 0x46, 0x5a);
    QWindow panel;
    panel.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    panel.setGeometry(0, 0, 1280, 28);
    QBackingStore store(&panel);
    panel.show();
    QTRY_VERIFY_WITH_TIMEOUT(panel.isExposed(), 30000);
    store.resize(panel.size());
    store.beginPaint(QRect(0, 0, 1280, 28));
    QPainter(store.paintDevice()).fillRect(QRect(0, 0, 1280, 28), panelColour);
    store.endPaint();
    store.flush(QRect(0, 0, 1280, 28));
    setRootCardinals("_NET_WORKAREA", {0, 28, 1280, 772});

    QtShell shell;
    QCOMPARE(shell.statusBarThickness(), 28.0);
    std::unique_ptr<StatusItem> item = shell.createStatusItem("strip", 91, 28);
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
    QCOMPARE(item->background(), std::optional(panelColour));

    // Without a bar, nothing is read and no colour is known behind the item.
    panel.hide();
    setRootCardinals("_NET_WORKAREA", {0, 0, 1280, 800});
    QTRY_COMPARE_WITH_TIMEOUT(shell.statusBarThickness(), 0.0, 30000);
    QSignalSpy changes(item.get(), &StatusItem::backingPropertiesChanged);
    item->setHeight(24);
    QCOMPARE(item->background(), std::nullopt);
    QVERIFY(changes.count() >= 1);
}

void QtShellWorkAreaTest::windowManagerFromItsCheckWindow()
{
    QtShell shell;
    QCOMPARE(shell.topBar().windowManager, QString());
    QSignalSpy changes(&shell, &Shell::screenParametersChanged);

    // A window manager that starts is a change of the bar's owner, whatever its work area.
    test::DesktopProgram openbox("openbox", {"--sm-disable"});
    SONARGLOW_REQUIRE(openbox.problem());
    QTRY_COMPARE_WITH_TIMEOUT(shell.topBar().windowManager, QStringLiteral("Openbox"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 30000);
}

SONARGLOW_TEST_MAIN_ON_PRIVATE_DISPLAY(QtShellWorkAreaTest)
#include "tst_qtshell_workarea.moc"
