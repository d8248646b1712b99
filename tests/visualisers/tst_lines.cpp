// The lines look: columns at x = d, 2d, ... with d = W / (N + 1), each a filled rectangle around the
// midline of half height S * ((1 - heightResponse) + heightResponse * v) and alpha P * v, where
// v = floor + (1 - floor) * c^gamma and c is the level smoothed with the attack and release rates.
#include "LookProbe.h"

#include "visualisers/LineRenderer.h"

#include <QGuiApplication>
#include <QTest>

#include <cmath>

using namespace sonarglow;
using namespace sonarglow::test;

namespace {

// One wide column in the middle of a 100 x 100 image: x 48..51, midline at y 50, S = 40.
RenderStyle oneWideColumn()
{
    // Tests that do not set floor, gamma, attack or release get the values of this style.
    RenderStyle style = styleFor(QStringLiteral("signature"));
    style.lines.count = 1;
    // Two points are four pixels here, so the column reaches two pixels to each side of x = 50.
    style.lines.widthPt = 2.0;
    return style;
}

constexpr QSize kSquare(100, 100);

} // namespace

// A LineRenderer carries its smoothed levels from one draw to the next. Each test therefore starts
// with a new one, and keeps it for several frames only where the smoothing itself is under test.
class TestLines : public QObject
{
    Q_OBJECT

private slots:
    void nullAndTinyImages()
    {
        LineRenderer lines;
        QImage null;
        // Calls render() directly, since draw() is given a size and hands back an image of its
        // own.
        lines.render(levelFrame(1.0f), styleFor(QStringLiteral("signature")), 22.0, 2.0, null);
        QVERIFY(null.isNull());
        // Even a single pixel has to receive some of the column at full level, however little room
        // there is.
        const QImage one = draw(lines, levelFrame(1.0f), styleFor(QStringLiteral("signature")), QSize(1, 1));
        QVERIFY(alpha(one, 0, 0) > 0.0);
    }

    void columnsSitOnWholePixels()
    {
        // W = 100, N = 3, L = 1: left edges at round(25 - 0.5) = 25, 50 and 75.
        RenderStyle style = styleFor(QStringLiteral("signature"));
        style.lines.count = 3;
        style.lines.widthPt = 0.5;
        LineRenderer lines;
        const QImage image = draw(lines, levelFrame(1.0f), style, QSize(100, 40));
        // Every x in the row is checked, not only the three columns: an edge left at 24.5 would
        // spread the column over pixels 24 and 25.
        for (int x = 0; x < 100; ++x) {
            const bool column = x == 25 || x == 50 || x == 75;
            QVERIFY2((alpha(image, x, 20) > 0.5) == column, qPrintable(QStringLiteral("x = %1").arg(x)));
        }
    }

    void floorAndGamma_data()
    {
        QTest::addColumn<double>("floorLevel");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<float>("level");
        // The rows give v = 0.08, 0.25, 0.6, 1 and 0.1. The third, for example, is 0.2 + 0.8 *
        // 0.25^0.5 = 0.2 + 0.8 * 0.5.
        QTest::newRow("silent at the default floor") << 0.08 << 1.5 << 0.0f;
        QTest::newRow("square law") << 0.0 << 2.0 << 0.5f;
        QTest::newRow("square root over a floor") << 0.2 << 0.5 << 0.25f;
        QTest::newRow("full level") << 0.0 << 1.0 << 1.0f;
        // pow(0, 0) is 1, which would light a silent column fully; silence has to stay at the
        // floor whatever the gamma.
        QTest::newRow("gamma 0 at silence stays at the floor") << 0.1 << 0.0 << 0.0f;
    }

    void floorAndGamma()
    {
        QFETCH(double, floorLevel);
        QFETCH(double, gamma);
        QFETCH(float, level);
        RenderStyle style = oneWideColumn();
        style.lines.floorLevel = floorLevel;
        style.lines.gamma = gamma;
        style.lines.attack = 1.0; // the level reaches the target at once
        LineRenderer lines;
        const QImage image = draw(lines, levelFrame(level), style, kSquare);

        // Silence is handled apart for the gamma 0 row, where the formula alone would give 1.
        const double v = level > 0.0f ? floorLevel + (1.0 - floorLevel) * std::pow(level, gamma) : floorLevel;
        // Alpha is stored in steps of 1 / 255, so two steps of rounding are let through.
        QVERIFY2(std::abs(alpha(image, 49, 50) - v) <= 2.5 / 255.0,
                 qPrintable(QStringLiteral("alpha %1, expected %2").arg(alpha(image, 49, 50)).arg(v)));
        // Half height S * (0.75 + 0.25 v) with S = (100 - 2 * 10) / 2.
        const double half = 40.0 * (0.75 + 0.25 * v);
        // Counts every row the column touches. v = 0.6 gives a half height of 36 and so 72 rows; v
        // = 0.08 gives 30.8 and so 61.6, which is why one row either way is accepted.
        int rows = 0;
        for (int y = 0; y < 100; ++y)
            rows += alpha(image, 49, y) > 0.0 ? 1 : 0;
        QVERIFY2(std::abs(rows - 2.0 * half) <= 1.01, qPrintable(QStringLiteral("%1 rows").arg(rows)));
        // x = 47 and x = 52 are the direct neighbours of the column and must be quite empty, which
        // pins its width to four pixels.
        QCOMPARE(alpha(image, 47, 50), 0.0);
        QCOMPARE(alpha(image, 52, 50), 0.0);

        // Louder turns whiter: each channel moves towards 1 by v^1.3.
        if (v >= 0.5) {
            // Only the rows with v = 0.6 and v = 1 get here. At v = 1 the weight is 1 and the
            // expected colour is pure white.
            const QColor base(0x7c, 0x3a, 0xed);
            const double w = std::pow(v, 1.3);
            const QColor expected = QColor::fromRgbF(base.redF() + (1 - base.redF()) * w,
                                                     base.greenF() + (1 - base.greenF()) * w,
                                                     base.blueF() + (1 - base.blueF()) * w);
            QVERIFY2(closeColour(colourAt(image, 49, 50), expected, 4),
                     qPrintable(describe(colourAt(image, 49, 50)) + " vs " + describe(expected)));
        }
    }

    void attackAndRelease()
    {
        // Rising to 1 with attack 0.85: 0.85, 0.9775, 0.996625; falling to 0 with release 0.3 loses 30 %
        // of the distance per frame.
        RenderStyle style = oneWideColumn();
        // With floor 0 and gamma 1, v equals the smoothed level, so the alpha shows the smoothing
        // directly. Attack and release are left at the style's own 0.85 and 0.3, on which the
        // expected numbers rest.
        style.lines.floorLevel = 0.0;
        style.lines.gamma = 1.0;
        // One renderer for all five frames, because each level starts from the one before.
        LineRenderer lines;
        const float targets[] = {1, 1, 1, 0, 0};
        const double expected[] = {0.85, 0.9775, 0.996625, 0.996625 * 0.7, 0.996625 * 0.49};
        for (int i = 0; i < 5; ++i) {
            const QImage image = draw(lines, levelFrame(targets[i], std::uint32_t(i + 1)), style, kSquare);
            QVERIFY2(std::abs(alpha(image, 49, 50) - expected[i]) <= 2.5 / 255.0,
                     qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(alpha(image, 49, 50))));
        }
    }

    void oneColumnFollowsBandZero_data()
    {
        QTest::addColumn<int>("count");
        // A count below 1 must act as 1, so all three rows expect the same picture.
        QTest::newRow("1") << 1;
        QTest::newRow("0") << 0;
        QTest::newRow("negative") << -7;
    }

    void oneColumnFollowsBandZero()
    {
        QFETCH(int, count);
        RenderStyle style = oneWideColumn();
        style.lines.count = count;
        style.lines.attack = 1.0;
        FrameState loudLow;
        loudLow.presence = 1.0f;
        loudLow.bands[0] = 1.0f;
        FrameState loudHigh;
        loudHigh.presence = 1.0f;
        // The loudest band at the far end must not reach the single column: it follows band 0
        // alone, with no average over the bands.
        loudHigh.bands[27] = 1.0f;
        LineRenderer lines;
        const QImage low = draw(lines, loudLow, style, kSquare);
        QCOMPARE(qAlpha(low.pixel(49, 50)), 255);
        // A new renderer, so that nothing of the loud level from the first picture is left to fade
        // out.
        LineRenderer other;
        const QImage high = draw(other, loudHigh, style, kSquare);
        // Band 0 is silent here, so the column shows only the default floor of 0.08.
        QVERIFY(std::abs(alpha(high, 49, 50) - 0.08) <= 2.5 / 255.0);
        // Only the one column at W / 2.
        QCOMPARE(rowCoverage(low, 50, 0, 48) + rowCoverage(low, 50, 52), 0.0);
    }

    void countChangeRestartsTheLevels()
    {
        RenderStyle style = styleFor(QStringLiteral("signature"));
        style.lines.count = 48;
        style.lines.widthPt = 2.0;
        style.lines.floorLevel = 0.0;
        style.lines.gamma = 1.0;
        LineRenderer lines;
        QImage image;
        // Six frames at attack 0.85 leave 0.15^6 of the distance, so the level is practically 1
        // before the count changes.
        for (int i = 0; i < 6; ++i)
            image = draw(lines, levelFrame(1.0f, std::uint32_t(i + 1)), style, QSize(650, 100));
        // 48 columns on a pitch of 650 / 49: the first spans x 12..15.
        QVERIFY(alpha(image, 13, 50) > 0.99);
        style.lines.count = 64; // pitch 10, the first column at x 8..11
        image = draw(lines, levelFrame(1.0f, 7), style, QSize(650, 100));
        // 0.85 is the first step up from 0. Levels kept across the change of count would show
        // nearly 1 here.
        QVERIFY2(std::abs(alpha(image, 9, 50) - 0.85) <= 2.5 / 255.0, qPrintable(QString::number(alpha(image, 9, 50))));
    }

    void presenceScalesTheAlpha()
    {
        RenderStyle style = oneWideColumn();
        style.lines.floorLevel = 0.0;
        style.lines.gamma = 1.0;
        style.lines.attack = 1.0;
        LineRenderer lines;
        const QImage image = draw(lines, levelFrame(1.0f, 1, 0.0f), style, kSquare);
        // v is 1 in this setup, so the alpha is P itself, which is 0.35 and not 0 when presence is
        // 0.
        QVERIFY(std::abs(alpha(image, 49, 50) - 0.35) <= 2.5 / 255.0);
    }

    void rainbowRunsRedToMagenta()
    {
        // Columns at x = d and 48 d (d = 490 / 49 = 10), coloured by rainbowAt(t), whitened by v^1.3.
        RenderStyle style = styleFor(QStringLiteral("rainbow"));
        // The count stays at the style's 48, which the pitch of 10 depends on. The columns are two
        // pixels wide, and x = 10 and x = 480 lie inside the first and the last.
        style.lines.widthPt = 1.0;
        style.lines.floorLevel = 0.0;
        style.lines.gamma = 1.0;
        style.lines.attack = 1.0;
        LineRenderer lines;
        const QImage image = draw(lines, levelFrame(0.5f), style, QSize(490, 100));
        const double w = std::pow(0.5, 1.3);
        // Mixes the hue towards white by w, about 0.406. For hue 0 the green channel goes from
        // 0.15 to 0.15 + 0.85 * 0.406, about 0.495.
        const auto whitened = [w](double hue) {
            const QColor base = QColor::fromHsvF(float(hue), 0.85f, 1.0f).toRgb();
            return QColor::fromRgbF(base.redF() + (1 - base.redF()) * w, base.greenF() + (1 - base.greenF()) * w,
                                    base.blueF() + (1 - base.blueF()) * w);
        };
        QVERIFY2(closeColour(colourAt(image, 10, 50), whitened(0.0), 5), qPrintable(describe(colourAt(image, 10, 50))));
        // The last column ends at hue 5/6, magenta; a full turn to 1 would make it red again like
        // the first.
        QVERIFY2(closeColour(colourAt(image, 480, 50), whitened(5.0 / 6.0), 5),
                 qPrintable(describe(colourAt(image, 480, 50))));
    }
};

QTEST_MAIN(TestLines)
#include "tst_lines.moc"
