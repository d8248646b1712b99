// The sonarglow program on a desktop whose only place for it is an XEmbed system tray: openbox with
// tint2 in its default setup (its panel at the bottom, a system tray in it) and a maximized window, on a
// display of the test's own. The program leaves the window's title-bar corner as it was, its icon shows in
// the tray, and a click on the icon opens its menu.
#include "platform/shell/XEmbedTray.h"
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramRun.h"
#include "support/ScreenGrab.h"
#include "support/XdoTool.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>

using namespace sonarglow;
using test::DesktopProgram;
using test::RunningProgram;

namespace {

const QString kItemName = QStringLiteral("com.quarrytone.sonarglow.status");
// tint2's default panel: 30 points high along the bottom edge of the 1280 x 800 display.
const QRect kPanelArea(0, 770, 1280, 30);

// A window of the test's own in one flat colour, maximized by the window manager.
class ProbeWindow : public QWindow {
public:
    ProbeWindow()
        : m_store(this)
    {
        setTitle(QStringLiteral("title-bar probe"));
    }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (!isExposed())
            return;
        const QRect area(QPoint(0, 0), size());
        m_store.resize(size());
        m_store.beginPaint(area);
        QPainter(m_store.paintDevice()).fillRect(area, QColor(0x40, 0x60, 0x30));
        m_store.endPaint();
        m_store.flush(area);
    }

private:
    QBackingStore m_store;
};

// The X server gives each client's windows ids in a range of their own.
constexpr quint32 kClientIdBits = 0x1fffff;

// The ids of the windows directly under the root that the client owning `ownWindow` made, as xwininfo
// lists them.
QSet<quint32> topLevelsBeside(quint32 ownWindow)
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-root", "-tree"});
    if (!xwininfo.waitForFinished(30000))
        return {};
    QSet<quint32> ids;
    static const QRegularExpression child(QStringLiteral("^     (0x[0-9a-f]+) "));
    for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = child.match(line);
        bool ok = false;
        const quint32 id = match.hasMatch() ? match.captured(1).toUInt(&ok, 16) : 0;
        if (ok && (id & ~kClientIdBits) == (ownWindow & ~kClientIdBits))
            ids.insert(id);
    }
    return ids;
}

bool isViewable(quint32 id)
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-id", QString::number(id)});
    return xwininfo.waitForFinished(30000) && xwininfo.readAllStandardOutput().contains("Map State: IsViewable");
}

// A window's frame on the root, as xdotool reports it.
QRect windowFrame(quint32 id)
{
    QHash<QString, int> values;
    for (const QString& line : test::xdotool({"getwindowgeometry", "--shell", QString::number(id)}).split('\n')) {
        const QStringList parts = line.split('=');
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

} // namespace

class ProgramSysTrayTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void iconInTheTrayOpensTheMenuAndCoversNothing();

private:
    std::unique_ptr<DesktopProgram> m_windowManager;
    std::unique_ptr<DesktopProgram> m_panel;
    QTemporaryDir m_configHome;
};

void ProgramSysTrayTest::initTestCase()
{
    SONARGLOW_REQUIRE(test::PrivateDisplay::current()->problem());
    QVERIFY(m_configHome.isValid());
    // No welcome window after the splash: it would cover the probe window's corner.
    QVERIFY(test::writePreferences(m_configHome.path(), "[app]\nwelcomeAtStartup=false\n"));
    m_windowManager = std::make_unique<DesktopProgram>("openbox", QStringList{"--sm-disable"});
    SONARGLOW_REQUIRE(m_windowManager->problem());
    m_panel = std::make_unique<DesktopProgram>("tint2", QStringList{"-c", "/etc/xdg/tint2/tint2rc"});
    SONARGLOW_REQUIRE(m_panel->problem());
    // The tray is up once it owns its selection.
    XEmbedTray tray;
    QVERIFY(tray.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(tray.hasOwner(), 30000);
}

void ProgramSysTrayTest::cleanupTestCase()
{
    m_panel.reset();
    m_windowManager.reset();
}

void ProgramSysTrayTest::iconInTheTrayOpensTheMenuAndCoversNothing()
{
    ProbeWindow probe;
    probe.showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(probe.isExposed(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(probe.geometry().width() == 1280 && probe.geometry().bottom() < kPanelArea.top(),
                             10000);
    probe.requestActivate();
    QTRY_VERIFY_WITH_TIMEOUT(probe.isActive(), 30000);
    // The top-right corner of the title bar, with its buttons; openbox draws it above the client area.
    const QRect corner(1280 - 240, 0, 240, probe.geometry().top() + 8);
    QVERIFY(corner.height() > 8);
    QTest::qWait(500);
    const QImage before = test::grabScreen(corner);

    RunningProgram program({}, m_configHome.path());
    QVERIFY(program.process.waitForStarted());
    QVERIFY2(test::splashPassed(program.process.processId(), 30000), "the splash did not come and go");

    // The icon in the tray, drawing.
    QRect icon;
    QTRY_VERIFY_WITH_TIMEOUT(!(icon = test::windowGeometry(kItemName)).isEmpty(), 30000);
    QVERIFY2(kPanelArea.contains(icon), qPrintable(QStringLiteral("the icon is at %1,%2 %3x%4")
                                                       .arg(icon.x())
                                                       .arg(icon.y())
                                                       .arg(icon.width())
                                                       .arg(icon.height())));
    QCOMPARE(icon.width(), icon.height());
    const QImage first = test::grabScreen(icon);
    QTRY_VERIFY_WITH_TIMEOUT(test::grabScreen(icon) != first, 30000);

    // The corner as it was without the program, once the window has its focus back from the splash.
    probe.requestActivate();
    QTRY_VERIFY_WITH_TIMEOUT(probe.isActive(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(test::grabScreen(corner), before, 30000);

    // A click on the icon opens the menu: a new window of the program's on the root, shown.
    const QString iconWindows = test::xdotool({"search", "--onlyvisible", "--name", kItemName});
    const quint32 iconWindow = iconWindows.section(QLatin1Char('\n'), 0, 0).toUInt();
    QVERIFY(iconWindow != 0);
    const QSet<quint32> beforeClick = topLevelsBeside(iconWindow);
    test::xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click", "1"});
    quint32 menuWindow = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QSet<quint32> opened = topLevelsBeside(iconWindow) - beforeClick;
            const auto shown = std::find_if(opened.cbegin(), opened.cend(), isViewable);
            menuWindow = shown == opened.cend() ? 0 : *shown;
            return menuWindow != 0;
        }(),
        30000);
    // It stands on the icon's top edge, or on the panel's, where Qt keeps a menu out of the work area's
    // reserved edge: just above the icon, never over it, inside the screen.
    const QRect menu = windowFrame(menuWindow);
    QVERIFY2(menu.top() >= 0 && menu.bottom() + 1 >= kPanelArea.top() && menu.bottom() + 1 <= icon.top()
                 && menu.left() >= 0 && menu.right() < 1280,
             qPrintable(QStringLiteral("the menu is at %1,%2 %3x%4, the icon's top at %5")
                            .arg(menu.x())
                            .arg(menu.y())
                            .arg(menu.width())
                            .arg(menu.height())
                            .arg(icon.top())));
    test::xdotool({"key", "Escape"});
    // Still nothing of the program over the corner, with the menu open and closed again.
    QCOMPARE(test::grabScreen(corner), before);
}

SONARGLOW_TEST_MAIN_ON_PRIVATE_DISPLAY(ProgramSysTrayTest)
#include "tst_program_systray.moc"
