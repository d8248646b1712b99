/*
 * Draws through StrandRenderer into QImages and checks the pixels, the rebuild counters and the
 * use of the shared GpuContext. The helpers simplex, smoothstep and strandCentre repeat the vertex
 * maths on the CPU, so the orientation and gradient tests know which pixels to read. A test builds
 * a style and a frame, passes them to draw, and compares the result with a prediction or with a
 * second render at the same frozen animation time. The context and the Qt resources belong to the
 * whole process, so renderers are locals that end with their test, and the test that unregisters
 * the shaders has to come last.
 */
#include "support/HarnessCheck.h"
#include "visualisers/GpuContext.h"
#include "visualisers/StrandRenderer.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace sonarglow;

namespace {

// Three-dimensional simplex noise in its common GPU formulation, evaluated on the CPU to predict
// where the shader puts a strand.
double simplex(double vx, double vy, double vz)
{
    // Wraps into [0, 289), negative values included: mod289(-1) is 288. This keeps the hash below
    // small enough to stay exact.
    auto mod289 = [](double x) { return x - std::floor(x / 289.0) * 289.0; };
    // Shuffles lattice numbers with a quadratic modulo 289: permute(3) = 103 * 3 = 309, which
    // wraps to 20.
    auto permute = [&](double x) { return mod289((x * 34.0 + 1.0) * x); };

    // Skewing by a third of the sum turns the simplex grid into unit cubes, so floor finds the
    // cell. Subtracting a sixth of the cell's sum undoes the skew, which leaves x0 as the offset
    // from the cell's first corner in ordinary space.
    const double s = (vx + vy + vz) / 3.0;
    const double i[3] = {std::floor(vx + s), std::floor(vy + s), std::floor(vz + s)};
    const double t = (i[0] + i[1] + i[2]) / 6.0;
    const double x0[3] = {vx - i[0] + t, vy - i[1] + t, vz - i[2] + t};

    // Ranks the three offsets to pick the tetrahedron the point lies in. For x0 = (0.5, 0.3, 0.1),
    // g is (1, 1, 0) and l is (0, 0, 1), so i1 becomes (1, 0, 0) and i2 becomes (1, 1, 0): the
    // walk steps along the largest coordinate first.
    const double g[3] = {x0[0] >= x0[1] ? 1.0 : 0.0, x0[1] >= x0[2] ? 1.0 : 0.0, x0[2] >= x0[0] ? 1.0 : 0.0};
    const double l[3] = {1.0 - g[0], 1.0 - g[1], 1.0 - g[2]};
    const double i1[3] = {std::min(g[0], l[2]), std::min(g[1], l[0]), std::min(g[2], l[1])};
    const double i2[3] = {std::max(g[0], l[2]), std::max(g[1], l[0]), std::max(g[2], l[1])};

    // The four corners of the simplex, as offsets from the first lattice point.
    const double corner[4][3] = {{0, 0, 0}, {i1[0], i1[1], i1[2]}, {i2[0], i2[1], i2[2]}, {1, 1, 1}};
    const double ci[3] = {mod289(i[0]), mod289(i[1]), mod289(i[2])};
    const double nsx = 2.0 / 7.0;
    const double nsy = 0.5 / 7.0 - 1.0;
    const double nsz = 1.0 / 7.0;

    double total = 0.0;
    for (int k = 0; k < 4; ++k) {
        // Corner k has k coordinates set to one, so undoing its skew adds k / 6 to each component.
        const double xk[3] = {x0[0] - corner[k][0] + k / 6.0, x0[1] - corner[k][1] + k / 6.0,
                              x0[2] - corner[k][2] + k / 6.0};
        // Hashes z, then y, then x. The GPU version nests them in the same order, and another
        // order would give other gradients.
        const double p = permute(permute(permute(ci[2] + corner[k][2]) + ci[1] + corner[k][1]) + ci[0] + corner[k][0]);
        // Reduces the hash to 0..48 and splits it into a column and a row of a 7 x 7 grid. For j =
        // 23, xq is 3 and yq is 2, which gives gx = -0.071, gy = -0.357 and h = 0.571.
        const double j = p - 49.0 * std::floor(p * nsz * nsz);
        const double xq = std::floor(j * nsz);
        const double yq = std::floor(j - 7.0 * xq);
        const double gx = xq * nsx + nsy;
        const double gy = yq * nsx + nsy;
        const double h = 1.0 - std::abs(gx) - std::abs(gy);
        // Where h is not positive, the point lies outside the diamond |gx| + |gy| < 1. It is
        // folded back by taking the sign of gx and gy off them, which spreads the gradients over a
        // whole octahedron.
        const double sh = h <= 0.0 ? -1.0 : 0.0;
        double grad[3] = {gx + (std::floor(gx) * 2.0 + 1.0) * sh, gy + (std::floor(gy) * 2.0 + 1.0) * sh, h};
        // A straight-line estimate of 1 / sqrt(squared length), accurate near 0.7, where both give
        // 1.195. An exact square root here would drift from the shader's result.
        const double norm = 1.79284291400159
            - 0.85373472095314 * (grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]);
        for (double& c : grad)
            c *= norm;
        // A corner's influence ends at a squared distance of 0.6. Without the max, the even power
        // below would turn far corners positive again.
        double m = std::max(0.6 - (xk[0] * xk[0] + xk[1] * xk[1] + xk[2] * xk[2]), 0.0);
        m *= m;
        total += m * m * (grad[0] * xk[0] + grad[1] * xk[1] + grad[2] * xk[2]);
    }
    // Scales the sum to roughly -1..1.
    return 42.0 * total;
}

// Matches the GLSL built-in and needs e0 != e1. In strandCentre, x = 0.75 gives smoothstep(0, 0.5,
// 0.25): t = 0.5, result 0.5.
double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Where the centre line of strand 0 passes at template position x, in image pixels, for silent
// bands (level 0), as the look's vertex formula puts it on a backend with a Y-down framebuffer.
QPointF strandCentre(const RenderStyle::Strands& s, double animationTime, double x, const QSize& size)
{
    const double pi = 3.14159265358979;
    const double time = animationTime * s.spinRate;
    // Full radius for |x| up to 0.5, then a taper to nothing at |x| = 1, so strands meet in a
    // point at both ends.
    const double g = smoothstep(0.0, 0.5, 1.0 - std::abs(x));
    const double a = 2.0 * pi * x * s.twists + time;
    // Noise moves the radius by about 0.1 either way for each of the two terms. The angle a is a
    // noise coordinate too, so it has to be computed first.
    double r = s.radius + 0.1 * simplex(x * 6.0, a, time * 0.25) + 0.1 * simplex(x * 2.5, a, time * 0.5);
    r *= g * 0.65;
    const double y = s.fill * r * std::cos(a);
    const double z = s.fill * r * std::sin(a);
    // The tilt turns the helix about the x axis, and only the resulting height matters for the
    // pixel.
    const double tilt = s.tiltDegrees * pi / 180.0;
    const double clipX = 0.95 * x;
    const double clipY = -(y * std::cos(tilt) - z * std::sin(tilt));
    // Clip space -1..1 becomes pixels. The two sign changes in y cancel out: a tilted height of
    // 0.2 gives clipY = -0.2 and, in an 80 pixel image, row 48, below the middle.
    return QPointF((clipX * 0.5 + 0.5) * size.width(), (0.5 - clipY * 0.5) * size.height());
}

// Strongest alpha in a square of side 2 * reach + 1 around p, so a prediction that is off by a
// pixel still finds its strand. Points outside the image are skipped, and a square wholly outside
// gives 0.
int alphaNear(const QImage& image, QPoint p, int reach)
{
    int best = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (image.rect().contains(q))
                best = std::max(best, qAlpha(image.pixel(q)));
        }
    }
    return best;
}

// QImage::pixel returns the stored premultiplied value, so a half covered red pixel reads (128, 0,
// 0) with alpha 128. Dividing by alpha gives the full red back; alpha 0 gives transparent black.
QColor unpremultiplied(QRgb pixel)
{
    return QColor::fromRgba(qUnpremultiply(pixel));
}

} // namespace

class TestStrandRenderer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row.
    void init();
    void strandCountClamped_data();
    void strandCountClamped();
    void pointCountClamped_data();
    void pointCountClamped();
    void resizeRebuildsTargetNotGeometry();
    void pointCountRebuildsGeometryOnly();
    void frozenTimeGivesIdenticalImages();
    void orientationFollowsVertexFormula();
    void gradientRunsBottomToTopColour();
    void silentBandsDrawAtMinimumAlpha();
    void rainbowShowsBothEnds();
    void replacesEveryPixel();
    void releasesContextWhenDestroyed();
    void missingShadersLogOnce(); // last: it takes the shaders out of the resources

private:
    // Pure red and pure blue share no channel, so the share of each end can be read straight from
    // a pixel. Other fields keep their defaults.
    static RenderStyle style()
    {
        RenderStyle s;
        s.bottomColour = QColor(255, 0, 0);
        s.topColour = QColor(0, 0, 255);
        return s;
    }
    // Fills the whole band array, not just the first bandCount entries, so the level is the same
    // wherever a strand samples it.
    static FrameState frame(float level, float presence)
    {
        FrameState f;
        f.seq = 1;
        std::fill(std::begin(f.bands), std::end(f.bands), level);
        f.presence = presence;
        return f;
    }
    // The opaque green ground makes any pixel the renderer leaves untouched stand out.
    static QImage draw(StrandRenderer& renderer, const RenderStyle& s, const FrameState& f, QSize size = {182, 44})
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::green);
        renderer.render(f, s, size.height(), 1.0, image);
        return image;
    }
};

void TestStrandRenderer::init()
{
    SONARGLOW_REQUIRE(test::displayProblem());
}

void TestStrandRenderer::strandCountClamped_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("drawnAs");
    QTest::newRow("0 draws one") << 0 << 1;
    QTest::newRow("-5 draws one") << -5 << 1;
    QTest::newRow("10000 draws 4096") << 10000 << 4096;
}

// The drawn count is judged by the image: an out of range count must give the same picture as the
// limit it is held to. Both renderers are frozen at 1.0, otherwise the strands would have moved
// between the two draws.
void TestStrandRenderer::strandCountClamped()
{
    QFETCH(int, count);
    QFETCH(int, drawnAs);
    RenderStyle s = style();
    s.strands.pointsPerStrand = 32;
    const FrameState f = frame(0.5f, 1.0f);
    StrandRenderer clamped;
    clamped.setAnimationTime(1.0);
    s.strands.count = count;
    const QImage image = draw(clamped, s, f);
    StrandRenderer reference;
    reference.setAnimationTime(1.0);
    s.strands.count = drawnAs;
    QCOMPARE(image, draw(reference, s, f));
    // A nearby legal count must look different. Without this check the comparison above would also
    // pass if the count had no effect.
    s.strands.count = drawnAs == 1 ? 2 : 4000;
    QVERIFY(image != draw(reference, s, f));
}

// A ribbon has two vertices for each point, so the limits of 2 and 4096 points show up as 4 and
// 8192 vertices.
void TestStrandRenderer::pointCountClamped_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("vertices");
    QTest::newRow("default 200") << 200 << 400;
    QTest::newRow("1 is raised to 2") << 1 << 4;
    QTest::newRow("5000 is cut to 4096") << 5000 << 8192;
}

void TestStrandRenderer::pointCountClamped()
{
    QFETCH(int, points);
    QFETCH(int, vertices);
    RenderStyle s = style();
    s.strands.pointsPerStrand = points;
    StrandRenderer renderer;
    // Geometry is built by the first draw, not by the constructor.
    QCOMPARE(renderer.vertexCount(), 0);
    draw(renderer, s, frame(0.2f, 1.0f));
    QCOMPARE(renderer.vertexCount(), vertices);
}

// The counters add up over the renderer's life. Changing only the band level must leave them at 1,
// while a new image size adds one render target and one pipeline and keeps the vertex buffer.
void TestStrandRenderer::resizeRebuildsTargetNotGeometry()
{
    StrandRenderer renderer;
    const RenderStyle s = style();
    draw(renderer, s, frame(0.3f, 1.0f), {182, 44});
    draw(renderer, s, frame(0.4f, 1.0f), {182, 44});
    QCOMPARE(renderer.resourceBuilds().vertexBuffers, 1);
    QCOMPARE(renderer.resourceBuilds().renderTargets, 1);
    QCOMPARE(renderer.resourceBuilds().pipelines, 1);

    const QImage resized = draw(renderer, s, frame(0.4f, 1.0f), {714, 108});
    QCOMPARE(renderer.resourceBuilds().vertexBuffers, 1);
    QCOMPARE(renderer.resourceBuilds().renderTargets, 2);
    QCOMPARE(renderer.resourceBuilds().pipelines, 2);
    // (357, 54) is the middle of the 714 x 108 image; something must be drawn within 30 pixels of
    // it after the rebuild.
    QCOMPARE_GT(qAlpha(resized.pixel(357, 54)) + alphaNear(resized, {357, 54}, 30), 0);
}

void TestStrandRenderer::pointCountRebuildsGeometryOnly()
{
    StrandRenderer renderer;
    RenderStyle s = style();
    draw(renderer, s, frame(0.3f, 1.0f));
    // 90 points make 180 vertices, so only the vertex buffer is built a second time.
    s.strands.pointsPerStrand = 90;
    draw(renderer, s, frame(0.3f, 1.0f));
    QCOMPARE(renderer.vertexCount(), 180);
    QCOMPARE(renderer.resourceBuilds().vertexBuffers, 2);
    QCOMPARE(renderer.resourceBuilds().renderTargets, 1);
    QCOMPARE(renderer.resourceBuilds().pipelines, 1);
}

void TestStrandRenderer::frozenTimeGivesIdenticalImages()
{
    const RenderStyle s = style();
    const FrameState f = frame(0.6f, 1.0f);
    StrandRenderer first;
    first.setAnimationTime(2.5);
    const QImage a = draw(first, s, f);
    QTest::qWait(30); // the renderer's own clock moves on; the frozen time must win
    QCOMPARE(draw(first, s, f), a);
    // A fresh renderer at the same time must match as well, which shows that the image does not
    // depend on earlier draws.
    StrandRenderer second;
    second.setAnimationTime(2.5);
    QCOMPARE(draw(second, s, f), a);
    // Moving the time must change the image, or the equal images above would prove nothing.
    second.setAnimationTime(3.0);
    QVERIFY(draw(second, s, f) != a);
}

void TestStrandRenderer::orientationFollowsVertexFormula()
{
    RenderStyle s = style();
    s.strands.count = 1;
    s.strands.radius = 0.3;
    s.strands.thicknessPt = 3.0;
    const double time = 0.7;
    const QSize size(240, 80);
    StrandRenderer renderer;
    renderer.setAnimationTime(time);
    const QImage image = draw(renderer, s, frame(0.0f, 1.0f), size);

    int checked = 0;
    // Stays within |x| < 0.5, where the taper in strandCentre is 1 and the strand swings furthest
    // from the middle row.
    for (double x = -0.45; x <= 0.45; x += 0.05) {
        const QPointF centre = strandCentre(s.strands, time, x, size);
        const QPoint at = centre.toPoint();
        const QPoint mirrored(at.x(), size.height() - 1 - at.y());
        // Close to the middle row the strand and its mirror image overlap and say nothing about
        // orientation. With 80 rows, row 35 mirrors to 44 and is skipped, while row 30 mirrors to
        // 49 and is checked.
        if (std::abs(mirrored.y() - at.y()) < 12)
            continue;
        ++checked;
        // Ribbon alpha in its middle: 0.35 of full opacity for silent bands.
        QVERIFY2(alphaNear(image, at, 2) >= 60, qPrintable(QStringLiteral("x %1 at (%2, %3)").arg(x).arg(at.x()).arg(at.y())));
        QVERIFY2(alphaNear(image, mirrored, 2) <= 5, qPrintable(QStringLiteral("x %1 mirrored").arg(x)));
    }
    // Guards against a pass in which nearly all positions were skipped.
    QCOMPARE_GE(checked, 4);
}

void TestStrandRenderer::gradientRunsBottomToTopColour()
{
    RenderStyle s = style();
    s.strands.count = 1;
    s.strands.radius = 0.3;
    s.strands.thicknessPt = 3.0;
    const QSize size(240, 80);
    StrandRenderer renderer;
    renderer.setAnimationTime(0.7);
    const QImage image = draw(renderer, s, frame(0.0f, 1.0f), size);
    for (double x : {-0.4, 0.4}) {
        const QPoint at = strandCentre(s.strands, 0.7, x, size).toPoint();
        // Takes the most opaque of five rows around the prediction. At a faint ribbon edge,
        // dividing by a small alpha would magnify rounding errors in the colour.
        QRgb strongest = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            const QRgb p = image.pixel(at.x(), std::clamp(at.y() + dy, 0, size.height() - 1));
            if (qAlpha(p) > qAlpha(strongest))
                strongest = p;
        }
        const QColor c = unpremultiplied(strongest);
        const double u = x * 0.5 + 0.5; // bottom colour (red) at the left end, top colour (blue) at the right
        // At x = -0.4, u is 0.3, so about 0.7 red and 0.3 blue are expected; at x = 0.4 the shares
        // swap.
        QVERIFY2(std::abs(c.redF() - (1.0 - u)) < 0.1, qPrintable(c.name()));
        QVERIFY2(std::abs(c.blueF() - u) < 0.1, qPrintable(c.name()));
        QCOMPARE_LT(c.greenF(), 0.05);
    }
}

void TestStrandRenderer::silentBandsDrawAtMinimumAlpha()
{
    RenderStyle s = style();
    // One strand only, so that no second ribbon can add to the maximum alpha.
    s.strands.count = 1;
    s.strands.thicknessPt = 3.0;
    StrandRenderer renderer;
    renderer.setAnimationTime(0.3);
    // No presence: the look's opacity is the idle opacity, and silent bands give 0.35 of it.
    const QImage image = draw(renderer, s, frame(0.0f, 0.0f), {240, 80});
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
    }
    // For an idleOpacity of 0.35 this would be 0.35 * 0.35 * 255 = 31.2. The tolerance of 2 allows
    // for 8-bit rounding.
    const double expected = 0.35 * s.idleOpacity * 255.0;
    QVERIFY2(std::abs(strongest - expected) <= 2.0, qPrintable(QString::number(strongest)));
}

void TestStrandRenderer::rainbowShowsBothEnds()
{
    RenderStyle s = style();
    s.gradientMode = 1;
    StrandRenderer renderer;
    renderer.setAnimationTime(1.5);
    const QImage image = draw(renderer, s, frame(0.3f, 1.0f), {364, 88});
    // The ends of the depth ramp, red (1, 0.15, 0.15) and magenta (1, 0.15, 1), at the near and far
    // sides of the default helices at a moderate level.
    bool red = false;
    bool magenta = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Only nearly opaque pixels are judged, since colours recovered from a low alpha are
            // coarse.
            if (qAlpha(p) < 200)
                continue;
            const QColor c = unpremultiplied(p);
            // Both ramp ends share red and green, so blue alone tells them apart.
            const bool endRed = c.redF() > 0.9 && std::abs(c.greenF() - 0.15) < 0.06;
            red = red || (endRed && std::abs(c.blueF() - 0.15) < 0.06);
            magenta = magenta || (endRed && c.blueF() > 0.9);
        }
    }
    QVERIFY(red);
    QVERIFY(magenta);
}

void TestStrandRenderer::replacesEveryPixel()
{
    StrandRenderer renderer;
    const QImage image = draw(renderer, style(), frame(0.0f, 0.0f));
    // The green the image was filled with is gone: the corners, far from every strand, are transparent.
    QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 0, 0));
    // The last pixel of the default 182 x 44 image.
    QCOMPARE(image.pixel(181, 43), qRgba(0, 0, 0, 0));
}

// Holding the context starts with the first draw and ends with the destructor. The first check
// also depends on earlier tests having destroyed their renderers.
void TestStrandRenderer::releasesContextWhenDestroyed()
{
    QVERIFY(!GpuContext::isInUse());
    {
        StrandRenderer renderer;
        QVERIFY(!GpuContext::isInUse());
        draw(renderer, style(), frame(0.5f, 1.0f));
        QVERIFY(GpuContext::isInUse());
    }
    QVERIFY(!GpuContext::isInUse());
}

void TestStrandRenderer::missingShadersLogOnce()
{
    // Must happen before the first draw, which is when the shaders are looked up.
    Q_CLEANUP_RESOURCE(sonarglow_shaders);
    StrandRenderer renderer;
    // This also makes the warning compulsory: the test fails if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "sonarglow: strand shaders missing; falling back");
    QImage image = draw(renderer, style(), frame(0.5f, 1.0f));
    QVERIFY(renderer.isDisabled());
    QCOMPARE(image.pixel(91, 22), qRgba(0, 0, 0, 0));
    QVERIFY(!GpuContext::isInUse());
    // From here a repeated warning fails the test, so the second draw has to stay quiet while
    // still clearing the image.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("shaders missing")));
    image = draw(renderer, style(), frame(0.5f, 1.0f));
    QCOMPARE(image.pixel(91, 22), qRgba(0, 0, 0, 0));
    QVERIFY(!GpuContext::isInUse());
    // Registers the resources again, so the process ends with them in place.
    Q_INIT_RESOURCE(sonarglow_shaders);
}

QTEST_MAIN(TestStrandRenderer)
#include "tst_strandrenderer.moc"
