// What every look shares: the natural width and image size, and the drawing rules of the CPU looks.
#include "visualisers/Visualiser.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>

using namespace sonarglow;

namespace {

// Out of range inputs for the data rows: a NaN makes ordinary comparisons false, so a plain min or
// max can let it through.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A look that draws nothing and opens the shared rules to the test.
class PlainLook final : public Visualiser
{
public:
    // Left empty so that the tests see only what the base class does.
    void render(const FrameState&, const RenderStyle&, double, double, QImage&) override {}
    using Visualiser::beginFrame;
    using Visualiser::presenceOpacity;
    using Visualiser::sampleBands;
    using Visualiser::Spring;
};

} // namespace

// Checks the base class rules by plain numbers, without drawing a real look. Most tests are data
// driven: a _data slot lists the rows, and the slot of the same name runs once for each of them.
class TestVisualiser : public QObject
{
    Q_OBJECT

private slots:
    void naturalWidthAndSize_data()
    {
        QTest::addColumn<int>("bars");
        QTest::addColumn<double>("heightPt");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("widthPt");
        QTest::addColumn<QSize>("pixels");
        // 28 x 2 + 8 + 27 = 91 points.
        QTest::newRow("strip") << 28 << 22.0 << 2.0 << 91.0 << QSize(182, 44);
        // 14 x 2 + 8 + 13 = 49 points, doubled to 98 pixels.
        QTest::newRow("compact") << 14 << 22.0 << 2.0 << 49.0 << QSize(98, 44);
        QTest::newRow("ratio 1") << 28 << 22.0 << 1.0 << 91.0 << QSize(91, 22);
        // 91 x 1.25 = 113.75 rounds to 114; 22 x 1.25 = 27.5 rounds half away from zero to 28.
        QTest::newRow("ratio 1.25") << 28 << 22.0 << 1.25 << 91.0 << QSize(114, 28);
        // 0.2 x 2 = 0.4 rounds to 0 and is raised to 1, so the image is never empty.
        QTest::newRow("thin") << 28 << 0.2 << 2.0 << 91.0 << QSize(182, 1);
        // With no bars the gap term is -1, so the width is 0 + 8 - 1 = 7 points.
        QTest::newRow("no bars") << 0 << 22.0 << 2.0 << 7.0 << QSize(14, 44);
    }

    void naturalWidthAndSize()
    {
        QFETCH(int, bars);
        QFETCH(double, heightPt);
        QFETCH(double, ratio);
        QFETCH(double, widthPt);
        QFETCH(QSize, pixels);
        RenderStyle style;
        style.barCount = bars;
        PlainLook look;
        QCOMPARE(look.widthPt(style, heightPt), widthPt);
        QCOMPARE(look.pixelSize(style, heightPt, ratio), pixels);
    }

    void sizeStaysBoundedForAnyStyle_data()
    {
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<double>("heightPt");
        QTest::addColumn<double>("ratio");
        QTest::newRow("nan width") << kNan << 22.0 << 2.0;
        QTest::newRow("nan height") << 2.0 << kNan << 2.0;
        QTest::newRow("nan ratio") << 2.0 << 22.0 << kNan;
        // With 28 bars this comes to 5.6e9 pixels, beyond the range of int, so the limit has to
        // apply before the conversion.
        QTest::newRow("huge width") << 1e8 << 22.0 << 2.0;
        QTest::newRow("infinite height") << 2.0 << kInf << 2.0;
        QTest::newRow("negative") << -1.0 << -1.0 << -1.0;
        // Multiplying by the bar count or the ratio overflows double to infinity, which has to be
        // bounded as well.
        QTest::newRow("lowest") << -1e308 << -1e308 << 1e308;
    }

    void sizeStaysBoundedForAnyStyle()
    {
        QFETCH(double, barWidth);
        QFETCH(double, heightPt);
        QFETCH(double, ratio);
        RenderStyle style;
        style.barWidth = barWidth;
        const QSize size = PlainLook().pixelSize(style, heightPt, ratio);
        // The result must suit a QImage whatever the style holds: at least one pixel and at most
        // kMaxPixelExtent, on both sides.
        QVERIFY(size.width() >= 1 && size.width() <= Visualiser::kMaxPixelExtent);
        QVERIFY(size.height() >= 1 && size.height() <= Visualiser::kMaxPixelExtent);
    }

    void beginFrameClearsTheWholeImage()
    {
        QImage image(6, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        // With a ratio of 2, QPainter would treat the 6 x 4 pixels as 3 x 2 units. The looks work
        // in pixels, so beginFrame has to set it back to 1.
        image.setDevicePixelRatio(2.0);
        QVERIFY(PlainLook::beginFrame(image));
        QCOMPARE(image.devicePixelRatio(), 1.0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                QCOMPARE(image.pixel(x, y), 0u);
        // A null image has nothing to clear, and the false result tells the caller so.
        QImage none;
        QVERIFY(!PlainLook::beginFrame(none));
    }

    // Opacity runs in a straight line from idle at presence 0 to 1 at presence 1: 0.35 + 0.65 *
    // 0.5 = 0.675 for the half row.
    void presenceOpacity_data()
    {
        QTest::addColumn<double>("idle");
        QTest::addColumn<double>("presence");
        QTest::addColumn<double>("opacity");
        QTest::newRow("silent") << 0.35 << 0.0 << 0.35;
        QTest::newRow("full") << 0.35 << 1.0 << 1.0;
        QTest::newRow("half") << 0.35 << 0.5 << 0.675;
        QTest::newRow("presence above 1") << 0.35 << 3.0 << 1.0;
        QTest::newRow("presence below 0") << 0.35 << -2.0 << 0.35;
        // A presence that is not a number counts as silence.
        QTest::newRow("presence nan") << 0.35 << kNan << 0.35;
        QTest::newRow("idle above 1") << 4.0 << 0.0 << 1.0;
        // The mix comes first and the limit after it: -1 + 2 * 0.25 = -0.5, held to 0. Limiting
        // idle first would give 0.25 instead.
        QTest::newRow("idle below 0") << -1.0 << 0.25 << 0.0;
        QTest::newRow("idle nan") << kNan << 1.0 << 0.0;
    }

    void presenceOpacity()
    {
        QFETCH(double, idle);
        QFETCH(double, presence);
        QFETCH(double, opacity);
        RenderStyle style;
        style.idleOpacity = idle;
        FrameState frame;
        frame.presence = float(presence);
        // Presence is stored as a float, so the comparison needs a small tolerance.
        QVERIFY(std::abs(PlainLook::presenceOpacity(style, frame) - opacity) < 1e-6);
    }

    void bandSampling_data()
    {
        QTest::addColumn<int>("bandCount");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("value");
        // Bands hold 0, 0.1, 0.2, ...: the value at t is t * (n - 1) / 10 between the ends.
        QTest::newRow("first") << 28 << 0.0 << 0.0;
        QTest::newRow("last") << 28 << 1.0 << 2.7;
        // 0.5 * 27 = 13.5, halfway between band 13 (1.3) and band 14 (1.4).
        QTest::newRow("between") << 28 << 0.5 << 1.35;
        QTest::newRow("below") << 28 << -4.0 << 0.0;
        QTest::newRow("beyond") << 28 << 9.0 << 2.7;
        // A position that is not a number reads the first band.
        QTest::newRow("nan") << 28 << kNan << 0.0;
        QTest::newRow("one band") << 1 << 0.7 << 0.0;
        QTest::newRow("no bands") << 0 << 0.7 << 0.0;
        // The count is held to the array size, so the last slot is read, index 31 with value 3.1,
        // and nothing past it.
        QTest::newRow("too many bands") << 1000 << 1.0 << 3.1;
        // A negative count behaves like no bands and gives 0.
        QTest::newRow("negative count") << -5 << 1.0 << 0.0;
    }

    void bandSampling()
    {
        QFETCH(int, bandCount);
        QFETCH(double, t);
        QFETCH(double, value);
        FrameState frame;
        for (int i = 0; i < FrameState::kMaxBands; ++i)
            frame.bands[i] = 0.1f * i;
        frame.bandCount = bandCount;
        QVERIFY2(std::abs(PlainLook::sampleBands(frame, t) - value) < 1e-5,
                 qPrintable(QString::number(PlainLook::sampleBands(frame, t))));
    }

    // The arguments of step are the target, the stiffness and the damping. Velocity is updated
    // first and the position moves by the new velocity, so the second position is 0.18 + 0.3096 =
    // 0.4896.
    void springStep()
    {
        PlainLook::Spring spring;
        // v = (0 + (1 - 0) * 0.2) * 0.9 = 0.18; p = 0.18. Then v = (0.18 + 0.82 * 0.2) * 0.9 = 0.3096.
        spring.step(1.0f, 0.2f, 0.9f);
        QVERIFY(std::abs(spring.velocity - 0.18f) < 1e-6f);
        QVERIFY(std::abs(spring.position - 0.18f) < 1e-6f);
        spring.step(1.0f, 0.2f, 0.9f);
        QVERIFY(std::abs(spring.velocity - 0.3096f) < 1e-6f);
        QVERIFY(std::abs(spring.position - 0.4896f) < 1e-6f);

        // The velocity is held to 0.5 a step and the position to [0, 1.4].
        PlainLook::Spring strong;
        // The pull is far above the limit, so the position goes 0.5, 1.0 and then 1.4, where it
        // stays for the remaining steps.
        for (int i = 0; i < 10; ++i)
            strong.step(100.0f, 10.0f, 1.0f);
        QCOMPARE(strong.position, 1.4f);
        // One reversed step is enough to turn the velocity from its upper to its lower limit, and
        // 1.4 - 0.5 = 0.9.
        strong.step(-100.0f, 10.0f, 1.0f);
        QCOMPARE(strong.velocity, -0.5f);
        QCOMPARE(strong.position, 0.9f);

        // A tuning value that is not a number leaves the spring at rest rather than broken for good.
        PlainLook::Spring broken;
        broken.step(1.0f, std::numeric_limits<float>::quiet_NaN(), 0.9f);
        QVERIFY(std::isfinite(broken.position) && std::isfinite(broken.velocity));
        // A NaN kept in either field would spread through all later steps; a normal step
        // afterwards has to move the spring again.
        broken.step(1.0f, 0.2f, 0.9f);
        QVERIFY(broken.position > 0.0f);
    }
};

// QImage needs no GUI application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestVisualiser)
#include "tst_visualiser.moc"
