/*
 * Runs GpuPost on small generated images and checks the resulting pixels, format, buffer and pass
 * size. The usual path is to build an image, keep a deep copy, let a local GpuPost change the
 * image in place, then compare the two. Full glow results are held against GlowReference, worked
 * out on the CPU; other slots use settings whose outcome is known beforehand. Slots that draw
 * first ask for a working display, while the divisor and left-alone cases run without one. The
 * shader resources are shared by the whole program, so the slot that removes them has to run last.
 */
#include "GlowReference.h"
#include "support/HarnessCheck.h"
#include "visualisers/GpuContext.h"
#include "visualisers/GpuPost.h"

#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <cstdlib>

using namespace sonarglow;

class TestGpuPost : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared here, and a slot ending in _data fills the
    // table for the slot of the same name, which then runs once per row.
    void downscaleDivisor_data();
    void downscaleDivisor();
    void passSizeFollowsImage();
    void identityReturnsInput_data();
    void identityReturnsInput();
    void bottomContentGlowsInBottomHalf();
    void glowAddsLight();
    void matchesTheCpuReference_data();
    void matchesTheCpuReference();
    void radiusBelowTenthActsAsTenth();
    void untouchedWithoutContext_data();
    void untouchedWithoutContext();
    void outputIsArgb32Premultiplied_data();
    void outputIsArgb32Premultiplied();
    void writesIntoCallersPixels();
    void missingShadersLogOnce(); // last: it takes the shaders out of the resources

private:
    // Only the switch is set; the other values stay at the defaults of RenderStyle::Bloom. The
    // pixel limits in the glow tests therefore depend on those defaults.
    static RenderStyle::Bloom enabledBloom()
    {
        RenderStyle::Bloom bloom;
        bloom.enabled = true;
        return bloom;
    }
    static QImage noise(const QSize& size, quint32 seed);
    static QImage spectrumFrame();
    // The largest and the mean difference of a channel, in steps of 1/255.
    static std::pair<int, double> channelDifferences(const QImage& a, const QImage& b);
};

// Fills an image with repeatable random pixels. C++ leaves the order of the three colour draws
// within one call open, so compare the result with a copy of itself, not with stored values.
QImage TestGpuPost::noise(const QSize& size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Alpha is 0 to 255 and each colour is drawn from 0 to alpha, because a premultiplied
            // colour may not exceed its alpha. With a = 40 the channels lie in 0 to 40.
            const int a = random.bounded(256);
            line[x] = qRgba(random.bounded(a + 1), random.bounded(a + 1), random.bounded(a + 1), a);
        }
    }
    return image;
}

// A small strip of bars in a few colours over a clear background, some faint, with dim noise between
// them: bright edges to glow and fringe, and room around them where nothing saturates.
QImage TestGpuPost::spectrumFrame()
{
    QImage image(40, 24, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(17);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int a = random.bounded(40);
            image.setPixel(x, y, qRgba(random.bounded(a + 1), random.bounded(a + 1), random.bounded(a + 1), a));
        }
    }
    const QRgb colours[] = {qRgba(255, 255, 255, 255), qRgba(255, 60, 20, 255), qRgba(40, 200, 255, 255),
                            qRgba(120, 120, 30, 160), qRgba(0, 255, 90, 255)};
    // Bars are 2 pixels wide with 2 pixels between them; the last covers columns 34 and 35 of 40.
    // Heights run from 3 to 21 rows: bar 2 gives 3 + 14 % 19 = 17, so top is 7, and bar 3 gives 3
    // + 21 % 19 = 5, so top is 19.
    for (int bar = 0; bar < 9; ++bar) {
        const int top = 24 - (3 + (bar * 7) % 19);
        for (int y = top; y < 24; ++y) {
            for (int x = 2 + bar * 4; x < 4 + bar * 4; ++x)
                image.setPixel(x, y, colours[bar % 5]);
        }
    }
    return image;
}

// Both images need the same size, since the loops take their bounds from a and read b at the same
// places.
std::pair<int, double> TestGpuPost::channelDifferences(const QImage& a, const QImage& b)
{
    int worst = 0;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int difference : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                         std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))}) {
                worst = std::max(worst, difference);
                sum += difference;
            }
        }
    }
    // The mean is taken over four channels per pixel, alpha included, so clear areas that match
    // pull it down while the worst value still shows a single bad pixel.
    return {worst, double(sum) / (4.0 * a.width() * a.height())};
}

void TestGpuPost::downscaleDivisor_data()
{
    // The rows fit the shorter side divided by 64, rounded down and held between 1 and 4: 127
    // gives 1, 128 gives 2, 192 gives 3, and 1000 would give 15 but stays at 4.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("divisor");
    QTest::newRow("menu-bar strip") << QSize(182, 44) << 1;
    QTest::newRow("expanded notch") << QSize(714, 108) << 1;
    QTest::newRow("just below 128") << QSize(400, 127) << 1;
    QTest::newRow("128") << QSize(128, 300) << 2;
    QTest::newRow("192") << QSize(192, 192) << 3;
    QTest::newRow("256") << QSize(256, 900) << 4;
    QTest::newRow("600 x 300") << QSize(600, 300) << 4;
    QTest::newRow("capped at 4") << QSize(2000, 1000) << 4;
}

void TestGpuPost::downscaleDivisor()
{
    QFETCH(QSize, size);
    QFETCH(int, divisor);
    QCOMPARE(GpuPost::downscaleDivisor(size), divisor);
}

void TestGpuPost::passSizeFollowsImage()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    // One post serves both sizes, so its passes have to be resized when the image changes. Before
    // the first apply there is no pass size, reported as -1 x -1.
    GpuPost post;
    QCOMPARE(post.passSize(), QSize(-1, -1));
    QImage large(600, 300, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::transparent);
    post.apply(large, enabledBloom());
    // The shorter side of 300 gives divisor 4, hence 600 / 4 = 150 and 300 / 4 = 75. The strip
    // below has divisor 1 and keeps its size.
    QCOMPARE(post.passSize(), QSize(150, 75));
    QImage strip(182, 44, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    post.apply(strip, enabledBloom());
    QCOMPARE(post.passSize(), QSize(182, 44));
    QVERIFY(!post.hasFailed());
}

void TestGpuPost::identityReturnsInput_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("strip, full-size passes") << QSize(182, 44);
    // Here the passes run at a quarter of the size. Noise would not survive that, so this row
    // shows that the picture itself is kept at full resolution.
    QTest::newRow("downscaled passes") << QSize(600, 300);
}

void TestGpuPost::identityReturnsInput()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    QFETCH(QSize, size);
    RenderStyle::Bloom bloom = enabledBloom();
    // With glow, rays and fringe all at zero, the passes still run but have nothing to add.
    bloom.intensity = 0.0;
    bloom.radialBlur = 0.0;
    bloom.dispersion = 0.0;
    const QImage input = noise(size, 7);
    QImage image = input.copy();
    GpuPost post;
    post.apply(image, bloom);
    // A failed apply leaves the image as it was, which would satisfy the comparison below without
    // anything being drawn.
    QVERIFY(!post.hasFailed());
    QCOMPARE(image.size(), size);
    // Random pixels: any mirroring, channel swap or shift shows as a large difference.
    QCOMPARE_LE(channelDifferences(image, input).first, 1);
}

// Content at the bottom edge reveals a pass that turns the picture upside down: its light would
// appear near the top instead.
void TestGpuPost::bottomContentGlowsInBottomHalf()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 41; y < 44; ++y) {
        for (int x = 60; x < 120; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));
    }
    GpuPost post;
    post.apply(image, enabledBloom());
    QVERIFY(!post.hasFailed());

    // Seven rows above the bar the bloom (radius 3 texels, taps out to about 10) has to show; at the
    // mirrored row near the top nothing may.
    QCOMPARE_GT(qAlpha(image.pixel(90, 34)), 20);
    // Row 34 mirrors to row 9, which is 32 rows above the bar and well out of reach of the blur
    // taps.
    QCOMPARE_LE(qAlpha(image.pixel(90, 43 - 34)), 2);
    QCOMPARE_LE(qAlpha(image.pixel(90, 1)), 2);
    QCOMPARE(qAlpha(image.pixel(90, 42)), 255);
}

void TestGpuPost::glowAddsLight()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    // A white square in the middle: the bloom spreads light beside it, as a valid premultiplied colour.
    QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 18; y < 26; ++y) {
        for (int x = 85; x < 97; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));
    }
    GpuPost post;
    post.apply(image, enabledBloom());
    // Column 80 is five pixels left of the square, which starts at column 85, and was clear
    // before; light found there comes from the bloom.
    const QRgb beside = image.pixel(80, 22);
    QCOMPARE_GT(qAlpha(beside), 20);
    QCOMPARE_GT(qGreen(beside), 20);
    QCOMPARE_LE(qRed(beside), qAlpha(beside));
    QCOMPARE_LE(qBlue(beside), qAlpha(beside));
    // This pixel lies 75 columns from the square, so it has to stay fully clear.
    const QRgb far = image.pixel(10, 5);
    QCOMPARE(qAlpha(far), 0);
}

// The numbers of the five passes (threshold curve, blur taps, ray decay, colour fringe, composite) as
// a CPU works them out, against the GPU's result for one small frame; each row leans on a few of them.
void TestGpuPost::matchesTheCpuReference_data()
{
    QTest::addColumn<RenderStyle::Bloom>("bloom");
    RenderStyle::Bloom defaults = enabledBloom();
    QTest::newRow("defaults") << defaults;
    RenderStyle::Bloom glow = enabledBloom();
    glow.intensity = 2.0;
    glow.radialBlur = 0.0;
    glow.dispersion = 0.0;
    glow.radius = 2.0;
    QTest::newRow("glow only") << glow;
    RenderStyle::Bloom rays = enabledBloom();
    rays.intensity = 0.0;
    rays.radialBlur = 0.3;
    rays.rayLength = 0.9;
    rays.rayDecay = 0.85;
    rays.dispersion = 0.0;
    QTest::newRow("rays only") << rays;
    RenderStyle::Bloom fringe = enabledBloom();
    fringe.intensity = 0.0;
    fringe.radialBlur = 0.0;
    fringe.dispersion = 0.8;
    QTest::newRow("fringe only") << fringe;
    // Copied from glow after its changes, so rays and fringe are off here too and only the
    // threshold curve and the radius differ from that row.
    RenderStyle::Bloom knee = glow;
    knee.threshold = 0.2;
    knee.knee = 0.6;
    knee.radius = 0.5;
    QTest::newRow("soft threshold") << knee;
}

void TestGpuPost::matchesTheCpuReference()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    QFETCH(RenderStyle::Bloom, bloom);
    const QImage frame = spectrumFrame();
    QImage image = frame.copy();
    GpuPost post;
    post.apply(image, bloom);
    QVERIFY(!post.hasFailed());
    QCOMPARE(post.passSize(), frame.size());
    const QImage expected = test::GlowReference::apply(frame, bloom);
    // If the reference left the frame unchanged, a GPU result without any effect could match it.
    QVERIFY(expected != frame);
    // Filtering and rounding on the GPU may differ from the reference by a few steps here and there,
    // never across the picture; a changed number moves many pixels.
    const auto [worst, mean] = channelDifferences(image, expected);
    // The frame has 40 x 24 x 4 = 3840 channel values, so a mean of 0.5 lets all differences add
    // up to 1920 steps.
    QVERIFY2(worst <= 6 && mean <= 0.5,
             qPrintable(QStringLiteral("differs by up to %1 of 255, %2 on average").arg(worst).arg(mean, 0, 'f', 2)));
}

void TestGpuPost::radiusBelowTenthActsAsTenth()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    const QImage input = noise(QSize(182, 44), 21);
    RenderStyle::Bloom tenth = enabledBloom();
    tenth.radius = 0.1;
    RenderStyle::Bloom zero = enabledBloom();
    zero.radius = 0.0;
    RenderStyle::Bloom wide = enabledBloom();
    wide.radius = 3.0;
    // The same post handles all three radii, so a radius kept from the first call would make the
    // last image equal to the first.
    GpuPost post;
    QImage a = input.copy();
    post.apply(a, tenth);
    QImage b = input.copy();
    post.apply(b, zero);
    QImage c = input.copy();
    post.apply(c, wide);
    QCOMPARE(a, b);
    // Shows that the radius matters at all; without this, an apply that did nothing would pass the
    // equality above.
    QVERIFY(a != c);
}

void TestGpuPost::untouchedWithoutContext_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("enabled");
    // A disabled block is skipped at a size that would otherwise be drawn; the other two rows are
    // enabled but have a side of only 3 pixels, once in each direction.
    QTest::newRow("disabled block") << QSize(182, 44) << false;
    QTest::newRow("3 x 100") << QSize(3, 100) << true;
    QTest::newRow("100 x 3") << QSize(100, 3) << true;
}

void TestGpuPost::untouchedWithoutContext()
{
    QFETCH(QSize, size);
    QFETCH(bool, enabled);
    RenderStyle::Bloom bloom;
    bloom.enabled = enabled;
    // RGB32 is chosen because an apply that does draw leaves the image in ARGB32_Premultiplied, so
    // even a mere conversion would be noticed.
    QImage image = noise(size, 3).convertToFormat(QImage::Format_RGB32);
    // The copy has to be deep. A plain assignment would share the pixels, and a write to the image
    // would then detach it and change its address.
    const QImage before = image.copy();
    const uchar* bits = image.constBits();
    // Also requires that the posts of earlier slots gave up the context when they were destroyed.
    QVERIFY(!GpuContext::isInUse());
    GpuPost post;
    post.apply(image, bloom);
    QVERIFY(!GpuContext::isInUse());
    QCOMPARE(post.passSize(), QSize(-1, -1));
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.constBits(), bits);
    QCOMPARE(image, before);
}

void TestGpuPost::outputIsArgb32Premultiplied_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("RGB32") << QImage::Format_RGB32;
    QTest::newRow("ARGB32") << QImage::Format_ARGB32;
    QTest::newRow("RGBA8888") << QImage::Format_RGBA8888;
    QTest::newRow("RGB888") << QImage::Format_RGB888;
}

void TestGpuPost::outputIsArgb32Premultiplied()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    QFETCH(QImage::Format, format);
    QImage image(40, 20, format);
    image.fill(QColor(255, 0, 0));
    // One blue corner on red exposes a flipped picture, and the two colours expose swapped red and
    // blue channels, which matters for the byte order of RGBA8888. Both are opaque, so
    // premultiplying does not change them.
    image.setPixelColor(0, 0, QColor(0, 0, 255));
    RenderStyle::Bloom bloom = enabledBloom();
    bloom.intensity = 0.0;
    bloom.radialBlur = 0.0;
    bloom.dispersion = 0.0;
    GpuPost post;
    post.apply(image, bloom);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(image.size(), QSize(40, 20));
    QCOMPARE(image.pixel(20, 10), qRgba(255, 0, 0, 255));
    QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 255, 255));
}

void TestGpuPost::writesIntoCallersPixels()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    QImage image = noise(QSize(182, 44), 11);
    // constBits() does not detach, so the address read here is the caller's own buffer. The image
    // already has the output format and needs no conversion.
    const uchar* bits = image.constBits();
    const QImage before = image.copy();
    GpuPost post;
    post.apply(image, enabledBloom());
    // The second run starts from a post that is already set up and has to write into the same
    // buffer as well.
    post.apply(image, enabledBloom());
    QCOMPARE(image.constBits(), bits);
    QVERIFY(image != before);
}

void TestGpuPost::missingShadersLogOnce()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    // The shaders have to be gone before the new post first applies a bloom, so that it finds none
    // when it sets itself up.
    Q_CLEANUP_RESOURCE(sonarglow_shaders);
    QImage image = noise(QSize(182, 44), 5);
    const QImage before = image.copy();
    GpuPost post;
    // The test fails if this exact warning does not arrive, so it checks the first message as well
    // as hiding it.
    QTest::ignoreMessage(QtWarningMsg, "sonarglow: bloom shaders missing; drawing without it");
    post.apply(image, enabledBloom());
    QVERIFY(post.hasFailed());
    QCOMPARE(image, before);
    QVERIFY(!GpuContext::isInUse());
    // From here on a matching warning fails the test, so the second apply has to stay silent and
    // still leave the image alone.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("shaders missing")));
    post.apply(image, enabledBloom());
    QCOMPARE(image, before);
    QVERIFY(!GpuContext::isInUse());
    // A failed check above returns before this line, which is another reason for this slot to come
    // last.
    Q_INIT_RESOURCE(sonarglow_shaders);
}

QTEST_MAIN(TestGpuPost)
#include "tst_gpupost.moc"
