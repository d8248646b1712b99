// The status item in an XEmbed system tray (tint2's, at the bottom of a display of the test's own, under
// openbox): the tray is followed as it starts, stops and comes back; the icon window is embedded at the
// tray's size, shows the picture over the tray's colour, takes clicks, and never stays on the root
// without a tray.
#include "platform/shell/XEmbedStatusItem.h"
#include "platform/shell/XEmbedTray.h"
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/ScreenGrab.h"
#include "support/XdoTool.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sonarglow;
using test::DesktopProgram;

namespace {

constexpr int kPanelHeight = 30;
constexpr int kIconSize = 24;
const QColor kPanelColour(0x30, 0x50, 0x40);
const QString kItemName = QStringLiteral("com.quarrytone.sonarglow.status");

// A flat panel along the bottom edge with nothing but its system tray.
QByteArray trayPanelConfig()
{
    return "rounded = 0\n"
           "border_width = 0\n"
           "background_color = #305040 100\n"
           "border_color = #305040 100\n"
           "panel_items = S\n"
           "panel_size = 100% " + QByteArray::number(kPanelHeight) + "\n"
           "panel_margin = 0 0\n"
           "panel_padding = 0 0 0\n"
           "panel_background_id = 1\n"
           "panel_position = bottom center horizontal\n"
           "panel_layer = top\n"
           "disable_transparency = 1\n"
           "mouse_effects = 0\n"
           "systray_padding = 4 3 4\n"
           "systray_background_id = 0\n"
           "systray_icon_size = " + QByteArray::number(kIconSize) + "\n";
}

QImage filled(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

class XEmbedStatusItemTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_windowManager.reset(); }
    void noTrayNoItem();
    void embeddedInTheTray();
    void followsTheTrayAwayAndBack();

private:
    std::unique_ptr<DesktopProgram> startTray();

    QTemporaryDir m_folder;
    std::unique_ptr<DesktopProgram> m_windowManager;
};

void XEmbedStatusItemTest::initTestCase()
{
    SONARGLOW_REQUIRE(test::PrivateDisplay::current()->problem());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_folder.isValid());
    QFile config(m_folder.filePath("tint2rc"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(trayPanelConfig());
    config.close();
    // tint2 waits for a window manager before it takes the tray.
    m_windowManager = std::make_unique<DesktopProgram>("openbox", QStringList{"--sm-disable"});
    SONARGLOW_REQUIRE(m_windowManager->problem());
}

std::unique_ptr<DesktopProgram> XEmbedStatusItemTest::startTray()
{
    return std::make_unique<DesktopProgram>("tint2", QStringList{"-c", m_folder.filePath("tint2rc")});
}

void XEmbedStatusItemTest::noTrayNoItem()
{
    XEmbedTray tray;
    QVERIFY(tray.isConnected());
    QVERIFY(!tray.hasOwner());
    QVERIFY(!tray.dock(1));
    QVERIFY(!createXEmbedStatusItem(tray, kItemName));
}

void XEmbedStatusItemTest::embeddedInTheTray()
{
    XEmbedTray tray;
    QSignalSpy owners(&tray, &XEmbedTray::ownerChanged);
    auto panel = startTray();
    SONARGLOW_REQUIRE(panel->problem());
    QTRY_VERIFY_WITH_TIMEOUT(tray.hasOwner(), 30000);
    QCOMPARE(owners.count(), 1);

    std::unique_ptr<StatusItem> item = createXEmbedStatusItem(tray, kItemName);
    QVERIFY(item);
    QSignalSpy changes(item.get(), &StatusItem::backingPropertiesChanged);
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
    QVERIFY(changes.count() > 0);

    // In the panel at the bottom, at the tray's icon size, over the panel's colour.
    QTRY_COMPARE_WITH_TIMEOUT(item->cellSize(), double(kIconSize), 30000);
    const QRectF frame = *item->windowFrame();
    QCOMPARE(frame.size(), QSizeF(kIconSize, kIconSize));
    QVERIFY2(QRectF(0, 800 - kPanelHeight, 1280, kPanelHeight).contains(frame),
             qPrintable(QStringLiteral("icon at %1,%2").arg(frame.x()).arg(frame.y())));
    QTRY_COMPARE_WITH_TIMEOUT(item->background(), std::optional(kPanelColour), 30000);
    // A tray at the bottom: the menu opens from the icon's top edge.
    QCOMPARE(item->menuAnchor(), std::optional(frame.topLeft()));

    // The picture, centred; where it leaves the cell free, the tray's colour.
    item->setContents(filled(QSize(kIconSize - 8, kIconSize - 8), Qt::red));
    const QRect cell = frame.toRect();
    QTRY_COMPARE_WITH_TIMEOUT(test::grabScreen(QRect(cell.center(), QSize(1, 1))).pixelColor(0, 0),
                              QColor(Qt::red), 5000);
    QCOMPARE(test::grabScreen(QRect(cell.topLeft() + QPoint(1, 1), QSize(1, 1))).pixelColor(0, 0), kPanelColour);

    // Either button's release over the icon is an activation.
    QSignalSpy activations(item.get(), &StatusItem::activated);
    const QPoint centre = cell.center();
    for (const char* button : {"1", "3"}) {
        test::xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", button});
    }
    QTRY_COMPARE_WITH_TIMEOUT(activations.count(), 2, 30000);
}

void XEmbedStatusItemTest::followsTheTrayAwayAndBack()
{
    XEmbedTray tray;
    auto panel = startTray();
    SONARGLOW_REQUIRE(panel->problem());
    QTRY_VERIFY_WITH_TIMEOUT(tray.hasOwner(), 30000);
    std::unique_ptr<StatusItem> item = createXEmbedStatusItem(tray, kItemName);
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);

    // The tray goes: so does the icon, which the server would otherwise map on the root.
    QSignalSpy owners(&tray, &XEmbedTray::ownerChanged);
    panel.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!tray.hasOwner(), 30000);
    QVERIFY(owners.count() >= 1);
    QVERIFY(!item->isVisible());
    QVERIFY(!item->windowFrame());
    QCOMPARE(item->cellSize(), 0.0);
    QVERIFY(!static_cast<XEmbedStatusItem*>(item.get())->window());
    QTRY_VERIFY_WITH_TIMEOUT(test::windowGeometry(kItemName).isEmpty(), 30000);

    // A tray that comes later embeds the item again.
    panel = startTray();
    QVERIFY(panel->problem().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(item->cellSize(), double(kIconSize), 30000);
}

SONARGLOW_TEST_MAIN_ON_PRIVATE_DISPLAY(XEmbedStatusItemTest)
#include "tst_xembedstatusitem.moc"
