// Every look in the square cell of a tray: drawn at 16, 22 and 32 pixels by its own rules, with bars,
// columns, rows and strands a pixel apart at least, never the strip squeezed into the square.
#include "LookProbe.h"

#include "support/HarnessCheck.h"
#include "visualisers/BarRenderer.h"
#include "visualisers/SquareCell.h"
#include "visualisers/StrandRenderer.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace sonarglow;
using namespace sonarglow::test;

namespace {

// Separate marks along a line of alpha values: runs above `low`, each reaching `high` somewhere.
int countMarks(const QList<double>& alphas, double low = 0.08, double high = 0.35)
{
    int marks = 0;
    double runPeak = -1.0;
    for (const double a : alphas) {
        if (a > low) {
            runPeak = std::max(runPeak, a);
            continue;
        }
        if (runPeak >= high)
            ++marks;
        runPeak = -1.0;
    }
    return marks + (runPeak >= high ? 1 : 0);
}

QList<double> rowAlphas(const QImage& image, int y)
{
    QList<double> alphas;
    for (int x = 0; x < image.width(); ++x)
        alphas << alpha(image, x, y);
    return alphas;
}

QList<double> columnAlphas(const QImage& image, int x)
{
    QList<double> alphas;
    for (int y = 0; y < image.height(); ++y)
        alphas << alpha(image, x, y);
    return alphas;
}

std::unique_ptr<Visualiser> lookOf(const QString& id)
{
    if (id == QLatin1String("bars"))
        return std::make_unique<BarRenderer>();
    if (id == QLatin1String("strands"))
        return std::make_unique<StrandRenderer>();
    return makeLook(id);
}

RenderStyle cellStyle(double sidePt, double ratio, bool compact = false)
{
    RenderStyle style = styleFor(QStringLiteral("signature"));
    SquareCell::applyTo(style, sidePt, ratio, compact);
    return style;
}

// The look after enough frames that its smoothing has settled: every band at a steady level, a little
// different from band to band so a column look does not draw one flat row.
QImage settledPicture(Visualiser& look, const RenderStyle& style, double sidePt, double ratio, int frames = 40,
                      float level = 0.6f, float spread = 0.3f)
{
    const QSize size = SquareCell::pixelSize(sidePt, ratio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int k = 1; k <= frames; ++k) {
        FrameState frame = levelFrame(level, std::uint32_t(k));
        for (int i = 0; i < frame.bandCount; ++i)
            frame.bands[i] = level + spread * float(i % 3) / 2.0f;
        image.fill(Qt::red);
        look.render(frame, style, sidePt, ratio, image);
    }
    return image;
}

} // namespace

class TestSquareCell : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data()
    {
        QTest::addColumn<double>("sidePt");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("bars");
        QTest::addColumn<int>("barPx");
        QTest::addColumn<int>("gapPx");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("mirror");
        QTest::addColumn<int>("strands");
        // Too small for the compact 14: as many bars as fit a pixel apart.
        QTest::newRow("16 px") << 16.0 << 1.0 << false << 7 << 1 << 1 << 7 << 5 << 4;
        QTest::newRow("22 px") << 22.0 << 1.0 << false << 10 << 1 << 1 << 10 << 7 << 5;
        // The compact strip's 14 bars fit from 29 px up.
        QTest::newRow("32 px") << 32.0 << 1.0 << false << 14 << 1 << 1 << 15 << 10 << 8;
        QTest::newRow("16 pt at 2x") << 16.0 << 2.0 << false << 14 << 1 << 1 << 13 << 10 << 8;
        QTest::newRow("22 pt at 2x: wider compact bars") << 22.0 << 2.0 << false << 14 << 2 << 1 << 19 << 13 << 11;
        QTest::newRow("48 px") << 48.0 << 1.0 << false << 14 << 2 << 1 << 23 << 16 << 12;
        // The strip's 28 bars fit from 59 px up.
        QTest::newRow("32 pt at 2x") << 32.0 << 2.0 << false << 28 << 1 << 1 << 28 << 20 << 16;
        QTest::newRow("32 pt at 2x, compact") << 32.0 << 2.0 << true << 14 << 3 << 1 << 28 << 20 << 16;
    }

    void geometry()
    {
        QFETCH(double, sidePt);
        QFETCH(double, ratio);
        QFETCH(bool, compact);
        QFETCH(int, bars);
        QFETCH(int, barPx);
        QFETCH(int, gapPx);
        QFETCH(int, lines);
        QFETCH(int, mirror);
        QFETCH(int, strands);
        const RenderStyle style = cellStyle(sidePt, ratio, compact);
        QCOMPARE(style.barCount, bars);
        QCOMPARE(style.barWidth * ratio, double(barPx));
        QCOMPARE(style.gap * ratio, double(gapPx));
        QCOMPARE(style.lines.count, lines);
        QCOMPARE(style.mirror.count, mirror);
        QCOMPARE(style.strands.count, strands);
        // The bars fill the side exactly, on whole pixels, with at least a pixel at each end.
        QVERIFY(std::abs(BarRenderer().widthPt(style, sidePt) - sidePt) < 1e-9);
        QCOMPARE(style.padLeft * ratio, std::round(style.padLeft * ratio));
        QVERIFY(style.padLeft * ratio >= 1.0 && style.padRight * ratio >= 1.0);
        QCOMPARE(SquareCell::pixelSize(sidePt, ratio), QSize(int(sidePt * ratio), int(sidePt * ratio)));
        // The ring is square by nature.
        QCOMPARE(RingRenderer().widthPt(style, sidePt), sidePt);
    }

    void tunedCountsOnlyShrink()
    {
        RenderStyle style = styleFor(QStringLiteral("signature"));
        style.lines.count = 3;
        style.mirror.count = 1;
        style.strands.count = 2;
        style.ridge.columnStride = 0;
        style.ridge.rows = 5;
        SquareCell::applyTo(style, 32.0, 1.0, false);
        QCOMPARE(style.lines.count, 3);
        QCOMPARE(style.mirror.count, 1);
        QCOMPARE(style.strands.count, 2);
        QCOMPARE(style.ridge.columnStride, 0);
        QCOMPARE(style.ridge.rows, 5);

        // No cell, or a side that is not a number, leaves the style alone.
        const RenderStyle plain = styleFor(QStringLiteral("signature"));
        for (const double side : {0.0, -16.0, std::nan("")}) {
            RenderStyle untouched = plain;
            SquareCell::applyTo(untouched, side, 1.0, false);
            QVERIFY(untouched == plain);
        }
        QCOMPARE(SquareCell::pixelSize(0.2, 1.0), QSize(1, 1));
    }

    void columnLooksDrawDistinctMarks_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<double>("sidePt");
        QTest::addColumn<double>("ratio");
        for (const char* look : {"bars", "lines", "mirror"}) {
            for (const double side : {16.0, 22.0, 32.0})
                QTest::addRow("%s at %g px", look, side) << QString::fromLatin1(look) << side << 1.0;
            QTest::addRow("%s at 16 pt, 2x", look) << QString::fromLatin1(look) << 16.0 << 2.0;
        }
    }

    // Across a row through the marks every bar or column stands apart from its neighbours.
    void columnLooksDrawDistinctMarks()
    {
        QFETCH(QString, look);
        QFETCH(double, sidePt);
        QFETCH(double, ratio);
        const RenderStyle style = cellStyle(sidePt, ratio);
        const std::unique_ptr<Visualiser> visualiser = lookOf(look);
        const QImage image = settledPicture(*visualiser, style, sidePt, ratio);
        const int side = image.width();
        QCOMPARE(image.size(), QSize(side, side));

        const int expected = look == QLatin1String("bars") ? style.barCount
            : look == QLatin1String("lines")               ? style.lines.count
                                                           : style.mirror.count;
        QVERIFY(expected >= 5);
        // Bars stand on the baseline; the column looks are centred on the midline.
        const int y = look == QLatin1String("bars") ? int(std::floor((sidePt - style.padBottom) * ratio)) - 2
                                                    : side / 2;
        const QList<double> alphas = rowAlphas(image, y);
        QVERIFY2(countMarks(alphas) == expected,
                 qPrintable(QStringLiteral("%1 marks, %2 expected, row %3").arg(countMarks(alphas)).arg(expected).arg(y)));
        // Each mark is at least a pixel wide at full strength somewhere and nothing is drawn in the
        // outermost column.
        QCOMPARE(alpha(image, 0, y), 0.0);
        QCOMPARE(alpha(image, side - 1, y), 0.0);
    }

    void ringIsARing_data()
    {
        QTest::addColumn<double>("sidePt");
        QTest::addColumn<double>("ratio");
        QTest::newRow("16 px") << 16.0 << 1.0;
        QTest::newRow("22 px") << 22.0 << 1.0;
        QTest::newRow("32 px") << 32.0 << 1.0;
    }

    // Through its centre: clear edge, bright outline, dark translucent core, bright outline, clear edge.
    void ringIsARing()
    {
        QFETCH(double, sidePt);
        QFETCH(double, ratio);
        const RenderStyle style = cellStyle(sidePt, ratio);
        RingRenderer ring;
        const QImage image = settledPicture(ring, style, sidePt, ratio);
        const int side = image.width();
        const int mid = side / 2;
        QCOMPARE(alpha(image, 0, mid), 0.0);
        QCOMPARE(alpha(image, side - 1, mid), 0.0);
        const QColor core = colourAt(image, mid, mid);
        QVERIFY2(alpha(image, mid, mid) > 0.3 && alpha(image, mid, mid) < 0.8, qPrintable(describe(core)));
        QVERIFY2(std::max({core.red(), core.green(), core.blue()}) < 100, qPrintable(describe(core)));
        for (const auto& [from, to] : {std::pair{1, mid - 1}, std::pair{mid + 1, side - 1}}) {
            int brightest = -1;
            for (int x = from; x < to; ++x) {
                const QColor c = colourAt(image, x, mid);
                if (alpha(image, x, mid) > 0.75 && std::min({c.red(), c.green(), c.blue()}) > 150)
                    brightest = x;
            }
            QVERIFY2(brightest >= 0, qPrintable(QStringLiteral("no outline between %1 and %2").arg(from).arg(to)));
        }
    }

    void terrainShowsRows_data()
    {
        ringIsARing_data();
        QTest::newRow("16 pt at 2x") << 16.0 << 2.0;
    }

    // Down the middle the nearest row stands apart from the ones behind it, which the perspective packs
    // closer and closer towards the horizon; level bands keep each row flat. The column lines are left out here, since they cross
    // the middle on their way back; across the nearest row they stand a few pixels apart.
    void terrainShowsRows()
    {
        QFETCH(double, sidePt);
        QFETCH(double, ratio);
        RenderStyle style = cellStyle(sidePt, ratio);
        const int side = SquareCell::pixelSize(sidePt, ratio).width();
        QVERIFY(style.ridge.rows <= side / 3);
        const int stride = style.ridge.columnStride;
        QVERIFY(stride > RenderStyle().ridge.columnStride);

        style.ridge.columnStride = 0;
        RidgeRenderer ridge;
        const QImage image = settledPicture(ridge, style, sidePt, ratio, 80, 0.2f, 0.0f);
        int rows = 0;
        for (int x = side / 2 - 1; x <= side / 2 + 1; ++x)
            rows = std::max(rows, countMarks(columnAlphas(image, x), 0.05, 0.2));
        QVERIFY2(rows >= 2, qPrintable(QString::number(rows)));
        // The nearest row is drawn at about a pixel's strength.
        double nearest = 0.0;
        for (int y = side / 2; y < side; ++y)
            nearest = std::max(nearest, columnCoverage(image, side / 2, y, std::min(y + 2, side)));
        QVERIFY2(nearest > 0.7, qPrintable(QString::number(nearest)));

        // With the column lines: along a row just behind the nearest one, each stands apart.
        style.ridge.columnStride = stride;
        RidgeRenderer withColumns;
        const QImage columns = settledPicture(withColumns, style, sidePt, ratio, 80, 0.2f, 0.0f);
        const int segments = (FrameState::kDefaultBands - 1) * style.ridge.subdivision;
        int most = 0;
        for (int y = 0; y < side; ++y)
            most = std::max(most, countMarks(rowAlphas(columns, y), 0.03, 0.1));
        QVERIFY2(most >= segments / stride / 2, qPrintable(QString::number(most)));
    }

    void strandsStandApart_data()
    {
        ringIsARing_data();
    }

    void strandsStandApart()
    {
        SONARGLOW_REQUIRE(test::displayProblem());
        if (!StrandRenderer::isAvailable()) {
            if (test::runningInCi())
                QFAIL("no OpenGL for the strands look");
            QSKIP("no GPU here: the strands look is drawn as bars");
        }
        QFETCH(double, sidePt);
        QFETCH(double, ratio);
        const RenderStyle style = cellStyle(sidePt, ratio);
        StrandRenderer strands;
        strands.setAnimationTime(0.0);
        const QImage image = settledPicture(strands, style, sidePt, ratio, 2);
        const int side = image.width();
        int apart = 0;
        for (int x = side / 3; x <= 2 * side / 3; ++x)
            apart = std::max(apart, countMarks(columnAlphas(image, x), 0.05, 0.3));
        QVERIFY2(apart >= 2, qPrintable(QString::number(apart)));
        QCOMPARE(alpha(image, 0, side / 2), 0.0);
    }
};

QTEST_MAIN(TestSquareCell)
#include "tst_squarecell.moc"
