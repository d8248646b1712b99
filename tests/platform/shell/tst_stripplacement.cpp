// Where the status item goes on a top bar, decided from a picture of the bar: no display needed.
#include "platform/shell/StripPlacement.h"

#include <QPainter>
#include <QTest>

using namespace sonarglow;
using Outcome = StripPlacement::Outcome;

namespace {

using Spans = QList<QPair<double, double>>; // [left, right) in points

// A 1280-point display whose top bar is drawn flat with the desktop's drawings as white blocks; under
// the item's shown frame the picture holds the item's own colourful pixels, which must never be read.
struct BarPicture {
    // In points; zero stands for a display without a reserved bar, as noReservedBarReadsNothing
    // uses it.
    double thicknessPt = 32.0;
    double ratio = 1.0;
    Spans drawings;
    std::optional<QRectF> shownFrame;

    // Describes the drawn bar for the decision. The window manager's name is left unset, so the
    // rows of fromPixels have to be settled by the pixels alone.
    StripPlacement::Bar bar() const
    {
        StripPlacement::Bar bar;
        bar.screen = QRectF(0, 0, 1280, 800);
        bar.thicknessPt = thicknessPt;
        bar.devicePixelRatio = ratio;
        bar.pixelsReadable = true;
        return bar;
    }

    QImage picture() const
    {
        // The size is in device pixels: 32 points at ratio 2 give an image of 2560 by 64. A bar of
        // zero thickness still gets one row, since an image without height would be null and could
        // not be painted on.
        QImage image(int(1280 * ratio), int(std::max(thicknessPt, 1.0) * ratio), QImage::Format_RGB32);
        image.fill(QColor(24, 24, 28));
        QPainter painter(&image);
        // From here on the painter takes points, so the same drawings serve both ratios.
        painter.scale(ratio, ratio);
        // A hairline along the bar's bottom edge and a lighter top row: rows have their own background.
        painter.fillRect(QRectF(0, thicknessPt - 1, 1280, 1), QColor(90, 90, 90));
        painter.fillRect(QRectF(0, 0, 1280, 1), QColor(60, 60, 70));
        // On a 32-point bar a drawing covers the rows from 8 to 24, which leaves the lighter top
        // row and the hairline unbroken over the full width. A reader that compared rows with one
        // common background would take those two for drawings.
        for (const auto& [left, right] : drawings)
            painter.fillRect(QRectF(left, 8, right - left, thicknessPt - 16), Qt::white);
        if (shownFrame) {
            // Stripes 3 points wide, one every 4, with a hue that changes along the item: a
            // 100-point item gets 25 of them. They are painted last and so lie over a drawing that
            // shares their place, as the real item would hide an icon beneath it.
            for (int x = 0; x < int(shownFrame->width()); x += 4)
                painter.fillRect(QRectF(shownFrame->left() + x, 4, 3, thicknessPt - 8), QColor::fromHsv(x % 360, 255, 255));
        }
        return image;
    }
};

// Reads crops of the picture and remembers what was asked for.
struct RecordingReader {
    // With unreadable set, the reader answers with a null image, which stands for a failed read of
    // the screen.
    RecordingReader(const QImage& picture, double ratio, bool unreadable = false)
        : picture(picture)
        , ratio(ratio)
        , unreadable(unreadable)
    {
    }

    QImage picture;
    double ratio;
    bool unreadable;
    QList<QRectF> areas;

    // The returned function holds a pointer to this object, so the recorder has to outlive the
    // decision it is handed to.
    StripPlacement::Reader reader()
    {
        return [this](const QRectF& area) {
            // Noted before the failure is played, so a read that fails still counts;
            // whereNothingCanBeRead expects exactly one such read in its last two rows.
            areas.append(area);
            if (unreadable)
                return QImage();
            // Areas are asked for in points and cut in pixels: at ratio 2 the stretch from 1168 to
            // 1200 becomes 2336 to 2400. Fractions are widened outwards to whole pixels. A copy
            // that reaches past the image would be padded rather than refused, which is why
            // fromPixels checks the areas itself.
            const QRectF pixels(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio);
            return picture.copy(pixels.toAlignedRect());
        };
    }
};

// A bar grabbed from a desktop's panel at the top of a 1280-point display, at 1x. `moved` is a span of it
// that is drawn again `shift` columns to the left, its old place filled from a column of plain bar.
QImage desktopBar(const QString& file, const QPair<int, int>& moved = {}, int shift = 0, int plainColumn = 0)
{
    QImage image = QImage(QFINDTESTDATA("bars/" + file)).convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || shift == 0)
        return image;
    const QImage original = image.copy();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = moved.first; x < moved.second; ++x) {
            image.setPixel(x, y, original.pixel(plainColumn, y));
        }
        for (int x = moved.first; x < moved.second; ++x)
            image.setPixel(x - shift, y, original.pixel(x, y));
    }
    return image;
}

// The expected positions beside the group are counted from its left edge at 1200.
Spans systemMenu()
{
    // Three icons 16 points wide, 8 apart, ending 16 points before the right end.
    return {{1200, 1216}, {1224, 1240}, {1248, 1264}};
}

} // namespace

class StripPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void fromPixels_data();
    void fromPixels();
    void desktopBars_data();
    void desktopBars();
    void rowsWithoutABackground_data();
    void rowsWithoutABackground();
    void noReservedBarReadsNothing();
    void whereNothingCanBeRead_data();
    void whereNothingCanBeRead();
    void clicksOverTheBar_data();
    void clicksOverTheBar();
};

void StripPlacementTest::fromPixels_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<Spans>("drawings");
    QTest::addColumn<std::optional<QRectF>>("shownFrame");
    QTest::addColumn<double>("widthPt");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<double>("rightPt");

    const std::optional<QRectF> unshown;
    const double gap = StripPlacement::groupGapPt;
    // Where the item sits beside the three icons.
    const QRectF besideMenu(1200 - gap - 100, 0, 100, 32);

    QTest::newRow("free right end") << 1.0 << Spans{} << unshown << 100.0 << Outcome::Place << 1280.0;
    QTest::newRow("free right end, shown there")
        << 1.0 << Spans{} << std::optional(QRectF(1180, 0, 100, 32)) << 100.0 << Outcome::Place << 1280.0;
    QTest::newRow("indicator group at the right")
        << 1.0 << systemMenu() << unshown << 100.0 << Outcome::Place << 1200.0 - gap;
    QTest::newRow("a clock in the middle is no part of the group")
        << 1.0 << (systemMenu() << qMakePair(590.0, 690.0)) << unshown << 100.0 << Outcome::Place << 1200.0 - gap;
    QTest::newRow("shown beside the group, nothing changed")
        << 1.0 << systemMenu() << std::optional(besideMenu) << 100.0 << Outcome::Place << 1200.0 - gap;
    QTest::newRow("a longer item grows to the left")
        << 1.0 << systemMenu() << std::optional(besideMenu) << 140.0 << Outcome::Place << 1200.0 - gap;
    QTest::newRow("icons appearing later, in the gap")
        << 1.0 << (systemMenu() << qMakePair(1168.0, 1184.0)) << std::optional(besideMenu) << 100.0
        << Outcome::LookAgain << 0.0;
    QTest::newRow("icons appearing later, read whole once the item left")
        << 1.0 << (systemMenu() << qMakePair(1168.0, 1184.0)) << unshown << 100.0 << Outcome::Place
        << 1168.0 - gap;
    QTest::newRow("an icon under the item, seen only in the gap")
        << 1.0 << (systemMenu() << qMakePair(1150.0, besideMenu.right() + 2)) << std::optional(besideMenu)
        << 100.0 << Outcome::LookAgain << 0.0;
    QTest::newRow("icons going away move the item right")
        << 1.0 << Spans{{1248, 1264}} << std::optional(besideMenu) << 100.0 << Outcome::Place << 1248.0 - gap;
    QTest::newRow("the whole group gone")
        << 1.0 << Spans{} << std::optional(besideMenu) << 100.0 << Outcome::Place << 1280.0;
    QTest::newRow("drawings only at the left end leave the right end free")
        << 1.0 << Spans{{0.0, 560.0}} << unshown << 100.0 << Outcome::Place << 1280.0;
    QTest::newRow("a clock alone in the middle leaves the right end free")
        << 1.0 << Spans{{590.0, 690.0}} << unshown << 100.0 << Outcome::Place << 1280.0;
    QTest::newRow("a drawing that leaves the item but no gap at the right end is the group")
        << 1.0 << Spans{{0.0, 1280.0 - 100 - gap + 1}} << unshown << 100.0 << Outcome::Full << 0.0;
    QTest::newRow("a drawing in the first gap, too close for the item, joins the group")
        << 1.0 << (systemMenu() << qMakePair(1000.0, 1100.0)) << unshown << 100.0 << Outcome::Place << 1000.0 - gap;
    QTest::newRow("beyond the first gap, a stretch holds the item with a gap either side")
        << 1.0 << (systemMenu() << qMakePair(1000.0, 1100.0) << qMakePair(700.0, 819.0)) << unshown << 100.0
        << Outcome::Place << 1000.0 - gap;
    QTest::newRow("beyond the first gap, a stretch a point short of a gap either side")
        << 1.0 << (systemMenu() << qMakePair(1000.0, 1100.0) << qMakePair(700.0, 821.0) << qMakePair(0.0, 700.0))
        << unshown << 100.0 << Outcome::Full << 0.0;
    Spans crowded;
    for (double x = 40; x < 1264; x += 20)
        crowded << qMakePair(x, x + 12);
    QTest::newRow("a bar too full for the item") << 1.0 << crowded << unshown << 100.0 << Outcome::Full << 0.0;
    QTest::newRow("HiDPI ratio 2")
        << 2.0 << systemMenu() << unshown << 100.0 << Outcome::Place << 1200.0 - gap;
    QTest::newRow("HiDPI ratio 2, icons appearing in the gap")
        << 2.0 << (systemMenu() << qMakePair(1190.0, 1194.0)) << std::optional(besideMenu) << 100.0
        << Outcome::LookAgain << 0.0;
    QTest::newRow("HiDPI ratio 2, shown and unchanged")
        << 2.0 << systemMenu() << std::optional(besideMenu) << 100.0 << Outcome::Place << 1200.0 - gap;
}

void StripPlacementTest::fromPixels()
{
    QFETCH(double, ratio);
    QFETCH(Spans, drawings);
    QFETCH(std::optional<QRectF>, shownFrame);
    QFETCH(double, widthPt);
    QFETCH(Outcome, outcome);
    QFETCH(double, rightPt);

    BarPicture bar{32.0, ratio, drawings, shownFrame};
    RecordingReader reads(bar.picture(), ratio);
    const StripPlacement::Decision decision =
        StripPlacement::decide(bar.bar(), widthPt, shownFrame, reads.reader());
    QCOMPARE(decision.outcome, outcome);
    // The other outcomes carry no position; the 0.0 in their rows is filler.
    if (outcome == Outcome::Place)
        QCOMPARE(decision.rightPt, rightPt);

    // Only inside the bar, and never where the item shows its own pixels.
    QVERIFY(!reads.areas.isEmpty());
    const QRectF barArea(0, 0, 1280, 32);
    for (const QRectF& area : std::as_const(reads.areas)) {
        QVERIFY2(barArea.contains(area), qPrintable(QStringLiteral("read outside the bar: %1,%2 %3x%4")
                                                         .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));
        // Areas that merely share an edge do not intersect, so a read may run right up to the
        // item's frame.
        if (shownFrame)
            QVERIFY(!area.intersects(*shownFrame));
    }
}

void StripPlacementTest::desktopBars_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<std::optional<QRectF>>("shownFrame");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<double>("rightPt");

    const double gap = StripPlacement::groupGapPt;
    const std::optional<QRectF> unshown;
    // Xfce 4.18's default panel: window buttons whose dark border is the most common colour of their
    // rows; the notification area begins at 993.
    const QImage threeWindows = desktopBar("xfce-top-three-windows.png");
    QTest::newRow("Xfce, three window buttons") << threeWindows << unshown << Outcome::Place << 993.0 - gap;
    QTest::newRow("Xfce, three window buttons, shown")
        << threeWindows << std::optional(QRectF(993 - gap - 91, 0, 91, 27)) << Outcome::Place << 993.0 - gap;
    // Four buttons leave 83 points before the notification area: too few for the strip and its gap.
    QTest::newRow("Xfce, four window buttons")
        << desktopBar("xfce-top-four-windows.png") << unshown << Outcome::Full << 0.0;
    // LXQt 1.2's stock plugins: mount and volume icons, then the clock and the desktop button.
    const QImage lxqt = desktopBar("lxqt-top.png");
    QTest::newRow("LXQt") << lxqt << unshown << Outcome::Place << 1163.0 - gap;
    // The mount and volume icons 66 points left of the clock: the first gap is too short for the strip,
    // and they count as the desktop's group.
    const QImage lxqtShortGap = desktopBar("lxqt-top.png", {1160, 1210}, 58, 1000);
    QTest::newRow("LXQt, a short first gap") << lxqtShortGap << unshown << Outcome::Place << 1105.0 - gap;
    QTest::newRow("LXQt, a short first gap, shown")
        << lxqtShortGap << std::optional(QRectF(1105 - gap - 91, 0, 91, 32)) << Outcome::Place << 1105.0 - gap;
}

void StripPlacementTest::desktopBars()
{
    QFETCH(QImage, picture);
    QFETCH(std::optional<QRectF>, shownFrame);
    QFETCH(Outcome, outcome);
    QFETCH(double, rightPt);
    QVERIFY(!picture.isNull());

    StripPlacement::Bar bar;
    bar.screen = QRectF(0, 0, 1280, 800);
    bar.thicknessPt = picture.height();
    bar.pixelsReadable = true;
    RecordingReader reads(picture, 1.0);
    const StripPlacement::Decision decision = StripPlacement::decide(bar, 91, shownFrame, reads.reader());
    QCOMPARE(decision.outcome, outcome);
    if (outcome == Outcome::Place) {
        QCOMPARE(decision.rightPt, rightPt);
        // The bar's own colour, for the strip to be drawn over.
        QCOMPARE(decision.background, std::optional(QColor::fromRgb(picture.pixel(int(rightPt) + 4, picture.height() / 2))));
    }
}

void StripPlacementTest::rowsWithoutABackground_data()
{
    QTest::addColumn<int>("flatLeft");
    QTest::addColumn<int>("flatRight");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<double>("rightPt");

    QTest::newRow("a flat stretch that holds the strip and its gap") << 900 << 1100 << Outcome::Place << 1060.0;
    QTest::newRow("no flat stretch as long as the strip") << 900 << 990 << Outcome::Full << 0.0;
}

void StripPlacementTest::rowsWithoutABackground()
{
    QFETCH(int, flatLeft);
    QFETCH(int, flatRight);
    QFETCH(Outcome, outcome);
    QFETCH(double, rightPt);

    // The upper half of the bar is flat; the lower half is a gradient from left to right, in which no
    // colour covers half a row, but for one flat stretch.
    QImage picture(1280, 32, QImage::Format_RGB32);
    picture.fill(QColor(30, 30, 30));
    for (int y = 16; y < 32; ++y) {
        for (int x = 0; x < 1280; ++x)
            picture.setPixel(x, y, qRgb(x / 5, 255 - x / 5, 128));
        for (int x = flatLeft; x < flatRight; ++x)
            picture.setPixel(x, y, qRgb(200, 40, 40));
    }
    StripPlacement::Bar bar;
    bar.screen = QRectF(0, 0, 1280, 800);
    bar.thicknessPt = 32;
    bar.pixelsReadable = true;
    RecordingReader reads(picture, 1.0);
    const StripPlacement::Decision decision = StripPlacement::decide(bar, 100, std::nullopt, reads.reader());
    QCOMPARE(decision.outcome, outcome);
    if (outcome == Outcome::Place)
        QCOMPARE(decision.rightPt, rightPt);
}

void StripPlacementTest::noReservedBarReadsNothing()
{
    // The icons are handed over although the bar has no thickness: the item still goes to the
    // right end at 1280, and nothing may be read to find that out.
    BarPicture bar{0.0, 1.0, systemMenu(), std::nullopt};
    RecordingReader reads(bar.picture(), 1.0);
    const StripPlacement::Decision decision = StripPlacement::decide(bar.bar(), 100, std::nullopt, reads.reader());
    QCOMPARE(decision.outcome, Outcome::Place);
    QCOMPARE(decision.rightPt, 1280.0);
    QVERIFY(reads.areas.isEmpty());
}

void StripPlacementTest::whereNothingCanBeRead_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<double>("screenWidth");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<double>("rightPt");
    QTest::addColumn<int>("reads");

    // GNOME Shell: a gap right of the span its centred clock keeps, 220 points wide.
    const double besideClock = 640.0 + 110.0 + StripPlacement::groupGapPt + 100.0;
    QTest::newRow("XWayland under GNOME Shell: right of its clock")
        << false << "GNOME Shell" << 1280.0 << Outcome::Place << besideClock << 0;
    QTest::newRow("XWayland under GNOME Shell, too narrow for the strip right of its clock")
        << false << "GNOME Shell" << 480.0 << Outcome::Full << 0.0 << 0;
    QTest::newRow("XWayland under an unknown desktop") << false << "Weston WM" << 1280.0 << Outcome::Full << 0.0 << 0;
    QTest::newRow("XWayland without a window manager") << false << "" << 1280.0 << Outcome::Full << 0.0 << 0;
    QTest::newRow("pixels that fail to read, known desktop")
        << true << "GNOME Shell" << 1280.0 << Outcome::Place << besideClock << 1;
    QTest::newRow("pixels that fail to read, unknown desktop") << true << "Openbox" << 1280.0 << Outcome::Full << 0.0 << 1;
}

void StripPlacementTest::whereNothingCanBeRead()
{
    QFETCH(bool, readable);
    QFETCH(QString, windowManager);
    QFETCH(double, screenWidth);
    QFETCH(Outcome, outcome);
    QFETCH(double, rightPt);
    QFETCH(int, reads);

    StripPlacement::Bar bar;
    bar.screen = QRectF(0, 0, screenWidth, 800);
    bar.thicknessPt = 32;
    bar.pixelsReadable = readable;
    bar.windowManager = windowManager;
    // An XWayland root reads black, which would look like a free bar.
    QImage picture(int(screenWidth), 32, QImage::Format_RGB32);
    picture.fill(Qt::black);
    RecordingReader black(picture, 1.0, readable);
    const StripPlacement::Decision decision = StripPlacement::decide(bar, 100, std::nullopt, black.reader());
    QCOMPARE(decision.outcome, outcome);
    if (outcome == Outcome::Place) {
        QCOMPARE(decision.rightPt, rightPt);
        // GNOME Shell's bar is black.
        QCOMPARE(decision.background, std::optional(QColor(Qt::black)));
    }
    QCOMPARE(black.areas.size(), reads);
}

void StripPlacementTest::clicksOverTheBar_data()
{
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("takesClicks");

    QTest::newRow("GNOME Shell's X11 session") << "GNOME Shell" << true << false;
    QTest::newRow("GNOME Shell under XWayland") << "GNOME Shell" << false << true;
    QTest::newRow("Openbox") << "Openbox" << true << true;
    QTest::newRow("Xfwm4") << "Xfwm4" << true << true;
    QTest::newRow("no window manager") << "" << true << true;
}

void StripPlacementTest::clicksOverTheBar()
{
    QFETCH(QString, windowManager);
    QFETCH(bool, readable);
    QFETCH(bool, takesClicks);
    StripPlacement::Bar bar;
    bar.screen = QRectF(0, 0, 1280, 800);
    bar.thicknessPt = 32;
    bar.pixelsReadable = readable;
    bar.windowManager = windowManager;
    QCOMPARE(StripPlacement::takesClicks(bar), takesClicks);
    QCOMPARE(StripPlacement::isKnownBar(windowManager), windowManager == QLatin1String("GNOME Shell"));
}

// No GUI application is needed: painting into a QImage works without a display.
QTEST_GUILESS_MAIN(StripPlacementTest)
#include "tst_stripplacement.moc"
