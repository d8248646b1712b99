// The sonarglow program under a real window manager and top panel (openbox and tint2, on a display of
// the test's own): the strip is as high as the panel, at its right end when that is free, left of the
// panel's clock when the clock is there, and it moves there when the panel starts after the program.
#include "platform/shell/QtShell.h"
#include "platform/shell/StripPlacement.h"
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramRun.h"
#include "support/ScreenGrab.h"
#include "support/XdoTool.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace sonarglow;
using test::DesktopProgram;
using test::RunningProgram;
using test::windowGeometry;

namespace {

constexpr int kPanelHeight = 28;
const QColor kPanelColour(0x20, 0x30, 0x40);
const QString kStripName = QStringLiteral("com.quarrytone.sonarglow.status");

// A panel along the top edge that reserves its height, in one flat colour, with the given items: L
// launcher, T taskbar, S system tray, C clock (showing a fixed text, so that grabs stay comparable).
QByteArray panelConfig(const QByteArray& items, const QColor& colour)
{
    const QByteArray fill = colour.name().toLatin1() + " 100\n";
    return "rounded = 0\n"
           "border_width = 0\n"
           "background_color = " + fill +
           "border_color = " + fill +
           "panel_items = " + items + "\n"
           "panel_size = 100% " + QByteArray::number(kPanelHeight) + "\n"
           "panel_margin = 0 0\n"
           "panel_padding = 0 0 0\n"
           "panel_background_id = 1\n"
           "panel_position = top center horizontal\n"
           "panel_layer = top\n"
           "strut_policy = follow_size\n"
           "disable_transparency = 1\n"
           "mouse_effects = 0\n"
           "taskbar_background_id = 0\n"
           "taskbar_name = 0\n"
           "systray_background_id = 0\n"
           "launcher_background_id = 0\n"
           "time1_format = clock face\n"
           "time1_font = Inter 10\n"
           "clock_font_color = #ffffff 100\n"
           "clock_padding = 6 0\n"
           "clock_background_id = 0\n";
}

// The leftmost column of the panel that is not the panel's colour: the clock, the only thing it draws.
int leftmostDrawing(const QImage& panel)
{
    for (int x = 0; x < panel.width(); ++x) {
        for (int y = 0; y < panel.height(); ++y) {
            const QColor pixel = panel.pixelColor(x, y);
            if (qAbs(pixel.red() - kPanelColour.red()) + qAbs(pixel.green() - kPanelColour.green())
                    + qAbs(pixel.blue() - kPanelColour.blue())
                > 60)
                return x;
        }
    }
    return -1;
}

QRect panelArea()
{
    return QRect(0, 0, 1280, kPanelHeight);
}

// The strip's window once it is mapped; empty when it did not show within 15 seconds.
QRect shownStrip()
{
    QRect strip;
    (void)QTest::qWaitFor([&] { return !(strip = windowGeometry(kStripName)).isEmpty(); }, 15000);
    return strip;
}

} // namespace

class ProgramTopBarTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void stripAtTheRightEndOfAFreePanel();
    void stripLeftOfTheClock();
    void panelStartingAfterTheProgram();
    void monoStandsOutOnTheBar_data();
    void monoStandsOutOnTheBar();

private:
    // Starts tint2 with those items and waits until the window manager has reserved its height.
    std::unique_ptr<DesktopProgram> startPanel(const QByteArray& items, const QColor& colour = kPanelColour);
    // Waits until no panel reserves the top edge any more.
    void waitForNoPanel();
    // Where the clock of a panel with a system tray and a clock begins, read while nothing else is there.
    int clockLeft();

    std::unique_ptr<DesktopProgram> m_windowManager;
    std::unique_ptr<QtShell> m_shell;
    QTemporaryDir m_configHome;
};

void ProgramTopBarTest::initTestCase()
{
    SONARGLOW_REQUIRE(test::PrivateDisplay::current()->problem());
    QVERIFY(m_configHome.isValid());
    // No welcome window after the splash: the window manager could place it over the panel.
    QVERIFY(test::writePreferences(m_configHome.path(), "[app]\nwelcomeAtStartup=false\n"));
    m_shell = std::make_unique<QtShell>();
    m_windowManager = std::make_unique<DesktopProgram>("openbox", QStringList{"--sm-disable"});
    SONARGLOW_REQUIRE(m_windowManager->problem());
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->topBar().windowManager, QStringLiteral("Openbox"), 30000);
}

void ProgramTopBarTest::cleanupTestCase()
{
    m_shell.reset();
    m_windowManager.reset();
}

std::unique_ptr<DesktopProgram> ProgramTopBarTest::startPanel(const QByteArray& items, const QColor& colour)
{
    const QString path =
        QDir(m_configHome.path()).filePath("tint2rc-" + QString::fromLatin1(items) + colour.name().mid(1));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(panelConfig(items, colour));
    file.close();
    auto panel = std::make_unique<DesktopProgram>("tint2", QStringList{"-c", path});
    if (!panel->problem().isEmpty())
        return panel;
    // The caller checks the thickness; the panel has drawn itself once its colour shows.
    (void)QTest::qWaitFor(
        [this, colour] {
            return m_shell->statusBarThickness() == kPanelHeight
                && test::grabScreen(QRect(640, kPanelHeight / 2, 1, 1)).pixelColor(0, 0) == colour;
        },
        10000);
    return panel;
}

void ProgramTopBarTest::waitForNoPanel()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->statusBarThickness(), 0.0, 30000);
}

int ProgramTopBarTest::clockLeft()
{
    auto panel = startPanel("LTSC");
    if (!panel || !panel->problem().isEmpty() || m_shell->statusBarThickness() != kPanelHeight)
        return -1;
    int left = -1;
    // The caller checks where it found the clock.
    (void)QTest::qWaitFor([&] { return (left = leftmostDrawing(test::grabScreen(panelArea()))) > 640; }, 5000);
    panel.reset();
    waitForNoPanel();
    return left;
}

void ProgramTopBarTest::stripAtTheRightEndOfAFreePanel()
{
    auto panel = startPanel("LT");
    SONARGLOW_REQUIRE(panel ? panel->problem() : QStringLiteral("could not write the panel's settings"));
    QCOMPARE(m_shell->statusBarThickness(), double(kPanelHeight));

    RunningProgram program({}, m_configHome.path());
    QVERIFY(program.process.waitForStarted());
    const QRect strip = shownStrip();
    QVERIFY(!strip.isEmpty());
    QCOMPARE(strip.top(), 0);
    QCOMPARE(strip.right(), 1279);
    QCOMPARE(strip.height(), kPanelHeight);
    // Above the panel, drawing.
    QVERIFY(test::showsLivePixels(strip));
}

void ProgramTopBarTest::stripLeftOfTheClock()
{
    const int clock = clockLeft();
    QVERIFY2(clock > 640, "the panel's clock did not show at the right");
    auto panel = startPanel("LTSC");
    QVERIFY(panel && panel->problem().isEmpty());
    const QImage before = test::grabScreen(panelArea());
    QCOMPARE(leftmostDrawing(before), clock);

    RunningProgram program({}, m_configHome.path());
    QVERIFY(program.process.waitForStarted());
    const QRect strip = shownStrip();
    QVERIFY(!strip.isEmpty());
    QCOMPARE(strip.top(), 0);
    QCOMPARE(strip.height(), kPanelHeight);
    QCOMPARE(strip.right() + 1, clock - int(StripPlacement::groupGapPt));
    QVERIFY(test::showsLivePixels(strip));
    // The clock and whatever lies right of the strip look exactly as they did without it.
    const QRect rightOfStrip(strip.right() + 1, 0, 1280 - strip.right() - 1, kPanelHeight);
    QCOMPARE(test::grabScreen(rightOfStrip), before.copy(rightOfStrip));
}

void ProgramTopBarTest::panelStartingAfterTheProgram()
{
    const int clock = clockLeft();
    QVERIFY2(clock > 640, "the panel's clock did not show at the right");

    // No panel yet, nor a tray: the item has no place, and the top right corner over other windows stays
    // free while the program runs on.
    RunningProgram program({}, m_configHome.path());
    QVERIFY(program.process.waitForStarted());
    QVERIFY(test::splashPassed(program.process.processId()));
    QTest::qWait(1000);
    QVERIFY(windowGeometry(kStripName).isEmpty());
    QCOMPARE(program.process.state(), QProcess::Running);

    // The panel comes: the strip shows at its height, left of its clock, above it.
    auto panel = startPanel("LTSC");
    QVERIFY(panel && panel->problem().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(kStripName).height(), kPanelHeight, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(kStripName).right() + 1, clock - int(StripPlacement::groupGapPt),
                              10000);
    const QRect strip = windowGeometry(kStripName);
    QCOMPARE(strip.top(), 0);
    QVERIFY(test::showsLivePixels(strip));
    QTRY_COMPARE_WITH_TIMEOUT(leftmostDrawing(test::grabScreen(QRect(strip.right() + 1, 0, 1279 - strip.right(),
                                                                     kPanelHeight))),
                              clock - strip.right() - 1, 5000);
}

void ProgramTopBarTest::monoStandsOutOnTheBar_data()
{
    QTest::addColumn<QColor>("bar");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark bar") << kPanelColour << true;
    QTest::newRow("light bar") << QColor(0xe0, 0xe4, 0xe8) << false;
}

// "Adaptive mono" takes the colour of the bar's own text: light on a dark bar, dark on a light one,
// drawn on the bar's colour even where no compositor blends the strip's window over the bar.
void ProgramTopBarTest::monoStandsOutOnTheBar()
{
    QFETCH(QColor, bar);
    QFETCH(bool, dark);
    auto panel = startPanel("LT", bar);
    QVERIFY(panel && panel->problem().isEmpty());
    QCOMPARE(m_shell->statusBarThickness(), double(kPanelHeight));

    RunningProgram program({QStringLiteral("--gradient"), QStringLiteral("mono")}, m_configHome.path());
    QVERIFY(program.process.waitForStarted());
    const QRect strip = shownStrip();
    QVERIFY(!strip.isEmpty());
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double barLuminance = luminance(bar);
    // The strip's drawing, once it is there: the pixel that differs most from the bar.
    QColor furthest = bar;
    double contrast = 1.0;
    QColor corner;
    (void)QTest::qWaitFor(
        [&] {
            const QImage shown = test::grabScreen(strip);
            corner = shown.pixelColor(0, 0);
            contrast = 1.0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QColor pixel = shown.pixelColor(x, y);
                    const double l = luminance(pixel);
                    const double ratio = (std::max(l, barLuminance) + 0.05) / (std::min(l, barLuminance) + 0.05);
                    if (ratio > contrast && (l > barLuminance) == dark) {
                        contrast = ratio;
                        furthest = pixel;
                    }
                }
            }
            return contrast >= 2.0;
        },
        15000);
    QVERIFY2(contrast >= 2.0, qPrintable(QStringLiteral("%1 at %2:1 against the bar").arg(furthest.name()).arg(contrast)));
    // The pixels the picture leaves free show the bar.
    QVERIFY2(qAbs(corner.red() - bar.red()) + qAbs(corner.green() - bar.green()) + qAbs(corner.blue() - bar.blue()) <= 12,
             qPrintable(corner.name()));
}

SONARGLOW_TEST_MAIN_ON_PRIVATE_DISPLAY(ProgramTopBarTest)
#include "tst_program_topbar.moc"
