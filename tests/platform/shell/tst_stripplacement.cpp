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

// The expected positions beside the group are counted from its left edge at 1200.
Spans systemMenu()
{
    // Three icons 16 points wide, 8 apart, ending 16 points before the right end.
    return {{1200, 1216}, {1224, 1240}, {1248, 1264}};
}

} // namespace

// Runs the decision on painted bars first, then on bars whose pixels cannot be had, where the
// window manager's name has to do.
class StripPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void fromPixels_data();
    void fromPixels();
    void noReservedBarReadsNothing();
    void whereNothingCanBeRead_data();
    void whereNothingCanBeRead();
};

void StripPlacementTest::fromPixels_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<Spans>("drawings");
    QTest::addColumn<std::optional<QRectF>>("shownFrame");
    QTest::addColumn<double>("widthPt");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<double>("rightPt");

    // A named empty value, because a test row takes exactly the column's type and std::nullopt has
    // a type of its own.
    const std::optional<QRectF> unshown;
    // Taken from the code under test, so the expected positions follow the constant.
    const double gap = StripPlacement::groupGapPt;
    // Where the item sits beside the three icons.
    const QRectF besideMenu(1200 - gap - 100, 0, 100, 32);

    QTest::newRow("free right end") << 1.0 << Spans{} << unshown << 100.0 << Outcome::Place << 1280.0;
    QTest::newRow("free right end, shown there")
        << 1.0 << Spans{} << std::optional(QRectF(1180, 0, 100, 32)) << 100.0 << Outcome::Place << 1280.0;
    // The item ends one gap before the icons: its right edge is 1200 less the gap, not the end of
    // the display.
    QTest::newRow("indicator group at the right")
        << 1.0 << systemMenu() << unshown << 100.0 << Outcome::Place << 1200.0 - gap;
    // The free stretch from 690 to 1200 parts the clock from the icons; were it counted in, the
    // item would land left of 590.
    QTest::newRow("a clock in the middle is no part of the group")
        << 1.0 << (systemMenu() << qMakePair(590.0, 690.0)) << unshown << 100.0 << Outcome::Place << 1200.0 - gap;
    QTest::newRow("shown beside the group, nothing changed")
        << 1.0 << systemMenu() << std::optional(besideMenu) << 100.0 << Outcome::Place << 1200.0 - gap;
    // The right edge is the fixed one: 40 points more move the left edge from 1100 less the gap to
    // 1060 less the gap.
    QTest::newRow("a longer item grows to the left")
        << 1.0 << systemMenu() << std::optional(besideMenu) << 140.0 << Outcome::Place << 1200.0 - gap;
    // The new icon can be seen beside the item, but what lies further left is hidden by the item
    // itself, so the group's true left edge is unknown. The next row reads the same bar with the
    // item away and finds the edge at 1168.
    QTest::newRow("icons appearing later, in the gap")
        << 1.0 << (systemMenu() << qMakePair(1168.0, 1184.0)) << std::optional(besideMenu) << 100.0
        << Outcome::LookAgain << 0.0;
    QTest::newRow("icons appearing later, read whole once the item left")
        << 1.0 << (systemMenu() << qMakePair(1168.0, 1184.0)) << unshown << 100.0 << Outcome::Place
        << 1168.0 - gap;
    // Only the last two points of this drawing stick out to the right of the item; the rest is
    // under its frame, where reading is forbidden.
    QTest::newRow("an icon under the item, seen only in the gap")
        << 1.0 << (systemMenu() << qMakePair(1150.0, besideMenu.right() + 2)) << std::optional(besideMenu)
        << 100.0 << Outcome::LookAgain << 0.0;
    // With the two left icons gone the group starts at 1248, so the item moves 48 points to the
    // right.
    QTest::newRow("icons going away move the item right")
        << 1.0 << Spans{{1248, 1264}} << std::optional(besideMenu) << 100.0 << Outcome::Place << 1248.0 - gap;
    QTest::newRow("the whole group gone")
        << 1.0 << Spans{} << std::optional(besideMenu) << 100.0 << Outcome::Place << 1280.0;
    // The item would need the stretch from 1100 to 1200, both less the gap, and the drawing that
    // ends at 1100 reaches into it.
    QTest::newRow("a drawing just left of the gap leaves no room")
        << 1.0 << (systemMenu() << qMakePair(1000.0, 1100.0)) << unshown << 100.0 << Outcome::Full << 0.0;
    // Blocks of 12 points every 20 leave 8 points between them, and the 40 points before the first
    // block are too few for an item of 100.
    Spans crowded;
    for (double x = 40; x < 1264; x += 20)
        crowded << qMakePair(x, x + 12);
    QTest::newRow("a bar too full for the item") << 1.0 << crowded << unshown << 100.0 << Outcome::Full << 0.0;
    QTest::newRow("HiDPI ratio 2")
        << 2.0 << systemMenu() << unshown << 100.0 << Outcome::Place << 1200.0 - gap;
    // Four points wide, so eight pixels, from 2380 to 2388: a narrow drawing must not be lost at
    // the higher ratio.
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

    // The width comes from the code under test, so these rows check how it is used, 1280 less the
    // width, and not its value. The name has to be one that knownGroupWidthPt answers for.
    const double gnomeGroup = *StripPlacement::knownGroupWidthPt("GNOME Shell");
    QTest::newRow("XWayland under GNOME Shell: beside its system menu")
        << false << "GNOME Shell" << 1280.0 << Outcome::Place << 1280.0 - gnomeGroup << 0;
    QTest::newRow("XWayland under GNOME Shell, too narrow to pass its clock")
        << false << "GNOME Shell" << 640.0 << Outcome::Full << 0.0 << 0;
    QTest::newRow("XWayland under an unknown desktop") << false << "Weston WM" << 1280.0 << Outcome::Full << 0.0 << 0;
    QTest::newRow("XWayland without a window manager") << false << "" << 1280.0 << Outcome::Full << 0.0 << 0;
    // The bar claims readable pixels, yet the read fails: one attempt is made, then the name
    // decides as it does under XWayland.
    QTest::newRow("pixels that fail to read, known desktop")
        << true << "GNOME Shell" << 1280.0 << Outcome::Place << 1280.0 - gnomeGroup << 1;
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
    // The flag is passed on as unreadable on purpose. A bar that claims readable pixels gets a
    // reader that fails; a bar that claims none gets one that would succeed and show plain black,
    // so a decision that read it anyway would be caught by the count of reads.
    RecordingReader black(picture, 1.0, readable);
    const StripPlacement::Decision decision = StripPlacement::decide(bar, 100, std::nullopt, black.reader());
    QCOMPARE(decision.outcome, outcome);
    if (outcome == Outcome::Place)
        QCOMPARE(decision.rightPt, rightPt);
    QCOMPARE(black.areas.size(), reads);
}

// No GUI application is needed: painting into a QImage works without a display.
QTEST_GUILESS_MAIN(StripPlacementTest)
#include "tst_stripplacement.moc"
