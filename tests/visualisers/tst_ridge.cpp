// The terrain look, from its geometry: row r of V at depth t = r / (V - 1) has the perspective
// k = 1 / (1 + depth * t), half width (W / 2) * nearWidth * k and shift (t - 0.5) * skew * W; a row at
// level v lies at y = horizon * H + k * (baseline * H - horizon * H - amplitude * H * v).
#include "LookProbe.h"

#include "visualisers/RidgeRenderer.h"

#include <QGuiApplication>
#include <QTest>

#include <cmath>

using namespace sonarglow;
using namespace sonarglow::test;

namespace {

constexpr QSize kSize(400, 200);
constexpr double kHorizon = 60.0;   // 0.3 * 200
constexpr double kBaseline = 176.0; // 0.88 * 200

// Rows only, so that a column of pixels meets nothing but rows.
RenderStyle rowsOnly(const QString& preset = QStringLiteral("signature"))
{
    RenderStyle style = styleFor(preset);
    style.ridge.columnStride = 0;
    return style;
}

double restLine(double t, double depth = 4.0)
{
    return kHorizon + (kBaseline - kHorizon) / (1.0 + depth * t);
}

// Coverage round y (+-4 px) down a column that crosses the row there: the middle for the nearest row,
// x 240 for the farthest (the skew shifts it by 20 px and the centring by another 20).
double rowNear(const QImage& image, double y, int x = -1)
{
    if (x < 0)
        x = y > 170.0 ? 200 : 240;
    return columnCoverage(image, x, int(y) - 4, int(y) + 5);
}

// Draws `frames` silent frames with rising sequence numbers and returns the last picture.
QImage drawFrames(RidgeRenderer& ridge, const RenderStyle& style, int frames, std::uint32_t firstSeq = 1,
                  double ratio = 2.0)
{
    QImage image;
    for (int i = 0; i < frames; ++i)
        image = draw(ridge, levelFrame(0.0f, firstSeq + std::uint32_t(i)), style, kSize, ratio);
    return image;
}

} // namespace

class TestRidge : public QObject
{
    Q_OBJECT

private slots:
    void nullImageDrawsNothing()
    {
        RidgeRenderer ridge;
        QImage null;
        ridge.render(levelFrame(1.0f), rowsOnly(), 22.0, 2.0, null);
        QVERIFY(null.isNull());
    }

    void firstFrameIsOneFrontRow()
    {
        RidgeRenderer ridge;
        RenderStyle style = styleFor(QStringLiteral("signature")); // columns on: still none with one row
        const QImage image = drawFrames(ridge, style, 1);
        // One row at the baseline, full opacity, pen 0.58 * 2 = 1.16 px.
        QVERIFY2(std::abs(rowNear(image, kBaseline) - 1.16) < 0.15, qPrintable(QString::number(rowNear(image, kBaseline))));
        QVERIFY(std::abs(coverageCentre(image, 200, 160, 190) - kBaseline) < 0.3);
        QCOMPARE(columnCoverage(image, 200, 0, 170), 0.0);
    }

    void sameFrameTwiceChangesNothing()
    {
        RidgeRenderer ridge;
        const RenderStyle style = rowsOnly();
        FrameState frame = levelFrame(0.2f, 5);
        const QImage first = draw(ridge, frame, style, kSize);
        frame.bands[3] = 0.9f; // new levels under an old sequence number are not taken
        QCOMPARE(draw(ridge, frame, style, kSize), first);
        frame.seq = 6;
        const QImage next = draw(ridge, frame, style, kSize);
        QVERIFY(next != first);
        QVERIFY(rowNear(next, restLine(1.0) - 0.2 * 186.0 / 5.0) > 0.0); // the first row went back
    }

    void pushIntervalCountsNewFrames()
    {
        RenderStyle style = rowsOnly();
        style.ridge.pushInterval = 3;
        RidgeRenderer ridge;
        // Frames 1 to 5 add one row (at frame 3): still a single row.
        QCOMPARE(rowNear(drawFrames(ridge, style, 5), restLine(1.0)), 0.0);
        // Frame 6 adds the second: now a far row.
        QVERIFY(rowNear(drawFrames(ridge, style, 1, 6), restLine(1.0)) > 0.02);
    }

    void farthestRowLiesTowardsTheHorizon_data()
    {
        QTest::addColumn<double>("depth");
        QTest::newRow("depth 4: a fifth of the way") << 4.0;
        QTest::newRow("depth 1: half way") << 1.0;
    }

    void farthestRowLiesTowardsTheHorizon()
    {
        QFETCH(double, depth);
        RenderStyle style = rowsOnly();
        style.ridge.depth = depth;
        RidgeRenderer ridge;
        const QImage image = drawFrames(ridge, style, 2);
        const double y = restLine(1.0, depth);
        QVERIFY2(std::abs(coverageCentre(image, 240, int(y) - 4, int(y) + 5) - y) < 0.35,
                 qPrintable(QString::number(coverageCentre(image, 240, int(y) - 4, int(y) + 5))));
    }

    void oldestRowFadesToTheFloor()
    {
        // 3 pt lines at ratio 2: the newest row 6 px wide at opacity P, the oldest (perspective 1/5) 1.2 px
        // wide at P * 0.06, the floor of (1 - t)^1.5.
        RenderStyle style = rowsOnly();
        style.ridge.lineWidthPt = 3.0;
        for (const float presence : {1.0f, 0.0f}) {
            RidgeRenderer ridge;
            QImage image;
            for (int i = 0; i < 2; ++i)
                image = draw(ridge, levelFrame(0.0f, std::uint32_t(i + 1), presence), style, kSize);
            const double p = 0.35 + 0.65 * presence;
            QVERIFY2(std::abs(rowNear(image, kBaseline) - 6.0 * p) < 0.2, qPrintable(QString::number(rowNear(image, kBaseline))));
            QVERIFY2(std::abs(rowNear(image, restLine(1.0)) - 1.2 * 0.06 * p) < 0.01,
                     qPrintable(QString::number(rowNear(image, restLine(1.0)))));
        }
    }

    void rowsAreLimited_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("sameAs");
        QTest::newRow("200 draws the 96 kept") << 200 << 96;
        QTest::newRow("0 draws the newest only") << 0 << 1;
    }

    void rowsAreLimited()
    {
        QFETCH(int, rows);
        QFETCH(int, sameAs);
        RenderStyle style = styleFor(QStringLiteral("signature"));
        RenderStyle reference = style;
        style.ridge.rows = rows;
        reference.ridge.rows = sameAs;
        RidgeRenderer ridge;
        RidgeRenderer other;
        QImage image;
        QImage expected;
        for (int i = 0; i < 120; ++i) {
            FrameState frame = levelFrame(0.0f, std::uint32_t(i + 1));
            frame.bands[i % 28] = 0.7f;
            image = draw(ridge, frame, style, kSize);
            expected = draw(other, frame, reference, kSize);
        }
        QCOMPARE(image, expected);
    }

    void oneRowIsTheNewest()
    {
        RenderStyle style = styleFor(QStringLiteral("signature"));
        style.ridge.rows = 1;
        RidgeRenderer ridge;
        FrameState frame;
        frame.presence = 1.0f;
        for (int i = 0; i < 30; ++i) {
            frame.seq = std::uint32_t(i + 1);
            frame.bands[i % 28] = 0.5f;
            draw(ridge, frame, style, kSize);
        }
        frame.seq = 31;
        const QImage image = draw(ridge, frame, style, kSize);
        RidgeRenderer fresh;
        QCOMPARE(image, draw(fresh, frame, style, kSize));
    }

    void rowsFollowTheSplineAtTheirPoints_data()
    {
        QTest::addColumn<int>("subdivision");
        QTest::addColumn<double>("level");
        // Bands alternating 0 and 0.1; a quarter of the way from a 0 to a 0.1 the spline gives
        // 0.1 * 0.15625. With one point per band the row runs straight there (0.1 * 0.25), and with two
        // it runs straight from 0 to the spline's 0.05 at the half.
        QTest::newRow("1 point per band") << 1 << 0.025;
        QTest::newRow("2 points per band") << 2 << 0.025;
        QTest::newRow("4 points per band") << 4 << 0.015625;
    }

    void rowsFollowTheSplineAtTheirPoints()
    {
        QFETCH(int, subdivision);
        QFETCH(double, level);
        RenderStyle style = rowsOnly();
        style.ridge.subdivision = subdivision;
        FrameState frame;
        frame.seq = 1;
        frame.presence = 1.0f;
        for (int i = 0; i < 28; ++i)
            frame.bands[i] = i % 2 ? 0.1f : 0.0f;
        RidgeRenderer ridge;
        const QSize wide(1600, 200);
        const QImage image = draw(ridge, frame, style, wide);
        // One row: x = W/2 + c + h + w (2u - 1) with w = 736, h = -80 and c = 80, i.e. x = 64 + 1472 u.
        // Band 12 is 0 and band 13 is 0.1: a quarter of the way is u = 12.25 / 27.
        const double x = 64.0 + 1472.0 * 12.25 / 27.0;
        const double expected = kBaseline - 0.93 * 200.0 * level;
        const double centre = coverageCentre(image, int(x), 150, 190);
        QVERIFY2(std::abs(centre - expected) < 0.35, qPrintable(QStringLiteral("%1 vs %2").arg(centre).arg(expected)));
    }

    void columnLinesJoinTheRows_data()
    {
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("lines");
        // 28 bands at subdivision 2: 55 points per row.
        QTest::newRow("every point") << 1 << 55;
        QTest::newRow("every second point") << 2 << 28;
        QTest::newRow("none") << 0 << 0;
    }

    void columnLinesJoinTheRows()
    {
        QFETCH(int, stride);
        QFETCH(int, lines);
        RenderStyle style = styleFor(QStringLiteral("signature"));
        style.ridge.columnStride = stride;
        style.ridge.columnOpacity = 1.0;
        RidgeRenderer ridge;
        QImage image;
        for (int i = 0; i < 2; ++i)
            image = draw(ridge, levelFrame(0.0f, std::uint32_t(i + 1)), style, QSize(1200, 200));
        // Half way between the two rows, count the separate runs of ink along the row of pixels.
        const int y = int((kBaseline + restLine(1.0)) / 2.0);
        int runs = 0;
        bool inRun = false;
        for (int x = 0; x < 1200; ++x) {
            const bool ink = alpha(image, x, y) > 0.15;
            runs += ink && !inRun ? 1 : 0;
            inRun = ink;
        }
        QCOMPARE(runs, lines);
    }

    void oneBandDrawsWithoutTrouble()
    {
        RidgeRenderer ridge;
        FrameState frame = levelFrame(0.5f);
        frame.bandCount = 1;
        for (int i = 0; i < 4; ++i) {
            frame.seq = std::uint32_t(i + 1);
            draw(ridge, frame, styleFor(QStringLiteral("signature")), kSize);
        }
    }

    void bandCountChangeClearsTheTerrain()
    {
        RidgeRenderer ridge;
        const RenderStyle style = rowsOnly();
        QVERIFY(rowNear(drawFrames(ridge, style, 10), restLine(1.0)) > 0.0);
        FrameState frame = levelFrame(0.0f, 11);
        frame.bandCount = 16;
        const QImage image = draw(ridge, frame, style, kSize);
        QCOMPARE(rowNear(image, restLine(1.0)), 0.0);
        QVERIFY(rowNear(image, kBaseline) > 1.0);
    }

    void resetClearsTheTerrain()
    {
        RidgeRenderer ridge;
        const RenderStyle style = rowsOnly();
        drawFrames(ridge, style, 10);
        ridge.reset();
        QCOMPARE(rowNear(drawFrames(ridge, style, 1, 11), restLine(1.0)), 0.0);
    }

    void tintFollowsThePreset()
    {
        // "mono": the tint runs from the accent at alpha 0.55 (left) to the accent (right). A 6 px row
        // shows it in its middle.
        const QColor accent(200, 40, 40);
        RenderStyle style = styleFor(QStringLiteral("mono"), accent);
        style.ridge.columnStride = 0;
        style.ridge.lineWidthPt = 3.0;
        RidgeRenderer ridge;
        const QImage image = drawFrames(ridge, style, 1);
        const int y = int(kBaseline);
        // The row spans x 16..384; at x = 24 the tint is 6 % of the way across.
        const double expectedLeft = 0.55 + 0.45 * 24.5 / 400.0;
        QVERIFY2(std::abs(alpha(image, 24, y) - expectedLeft) < 0.03, qPrintable(QString::number(alpha(image, 24, y))));
        QVERIFY(closeColour(colourAt(image, 24, y), accent, 6));
        QVERIFY(alpha(image, 376, y) > 0.95);
        QVERIFY(closeColour(colourAt(image, 376, y), accent, 4));
    }

    void signatureTintRunsAcross()
    {
        RenderStyle style = rowsOnly();
        style.ridge.lineWidthPt = 3.0;
        RidgeRenderer ridge;
        const QImage image = drawFrames(ridge, style, 1);
        const int y = int(kBaseline);
        QVERIFY(closeColour(colourAt(image, 17, y), QColor(0x7c, 0x3a, 0xed), 10));
        QVERIFY(closeColour(colourAt(image, 382, y), QColor(0x22, 0xd3, 0xee), 10));
    }

    void rainbowColoursRowsByDepth()
    {
        RidgeRenderer ridge;
        RenderStyle style = rowsOnly(QStringLiteral("rainbow"));
        style.ridge.lineWidthPt = 3.0;
        const QImage image = drawFrames(ridge, style, 2);
        QVERIFY(closeColour(colourAt(image, 200, int(kBaseline)), QColor::fromHsvF(0.0f, 0.85f, 1.0f).toRgb(), 4));
    }
};

QTEST_MAIN(TestRidge)
#include "tst_ridge.moc"
