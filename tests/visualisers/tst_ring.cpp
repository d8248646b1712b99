// The ring look, from its radii: E = min(W, H) / 2, L = lineWidthPt * ratio, O = E * constantOffset,
// R = max(E - max(L, 1) / 2 - O - E * margin, 1), b = baseRadius * R, a = reach * R, both scaled by
// R / (b + 1.4 a) when that exceeds 1; segment k sits at radius b + a * s * p_k.
#include "LookProbe.h"

#include "visualisers/RingRenderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace sonarglow;
using namespace sonarglow::test;

namespace {

constexpr double kRatio = 2.0;

struct Radii
{
    double base;
    double reach;
};

Radii documentedRadii(const RenderStyle::Ring& ring, int width, int height, double ratio = kRatio)
{
    const double e = std::min(width, height) / 2.0;
    const double l = std::max(ring.lineWidthPt * ratio, 1.0);
    const double r = std::max(e - l / 2.0 - e * ring.constantOffset - e * ring.margin, 1.0);
    double b = ring.baseRadius * r;
    double a = ring.reach * r;
    if (b + 1.4 * a > r) {
        const double scale = r / (b + 1.4 * a);
        b *= scale;
        a *= scale;
    }
    return {b, a};
}

// Only the core, opaque: outlines off, fill at full strength. Many segments make it a circle.
RenderStyle coreOnly()
{
    RenderStyle style = styleFor(QStringLiteral("signature"));
    style.ring.layerOpacity = 0.0;
    style.ring.fillOpacity = 1.0;
    style.ring.segments = 1024;
    return style;
}

constexpr QSize kSquare(400, 400);

// The look drawn the plain way, with a painter, from its documented steps: springs on the mirrored band
// positions, the dark core, then the five outlines with a solid pen of max(L, 1) px, square caps and
// round joins. The springs are kept from frame to frame like the look's own.
class PainterRing
{
public:
    void render(const FrameState& frame, const RenderStyle& style, double ratio, QImage& image)
    {
        const RenderStyle::Ring& ring = style.ring;
        const int n = std::clamp(ring.segments, 12, 1024);
        m_position.resize(std::size_t(n), 0.0f);
        m_velocity.resize(std::size_t(n), 0.0f);
        const int bands = std::clamp(frame.bandCount, 1, FrameState::kMaxBands);
        for (int k = 0; k < n; ++k) {
            const double t = double(k) / n;
            const double m = t < 0.5 ? t : 1.0 - t;
            const float q = float(std::clamp(2.0 * m, 0.0, 1.0)) * float(bands - 1);
            const int i = std::clamp(int(q), 0, bands - 1);
            const float f = q - float(i);
            const float target = frame.bands[i] * (1.0f - f) + frame.bands[std::min(i + 1, bands - 1)] * f;
            float& v = m_velocity[std::size_t(k)];
            float& p = m_position[std::size_t(k)];
            v = std::clamp((v + (target - p) * float(ring.stiffness)) * float(ring.damping), -0.5f, 0.5f);
            p = std::clamp(p + v, 0.0f, 1.4f);
        }

        image.fill(Qt::transparent);
        const double w = image.width();
        const double h = image.height();
        const double pen = std::max(ring.lineWidthPt * ratio, 1.0);
        const double o = std::min(w, h) / 2.0 * ring.constantOffset;
        const Radii radii = documentedRadii(ring, image.width(), image.height(), ratio);
        const double b = radii.base;
        const double a = radii.reach;
        const double presence = style.idleOpacity + (1.0 - style.idleOpacity) * frame.presence;
        const auto points = [&](double s, double dx, double dy) {
            QPolygonF polygon;
            for (int k = 0; k <= n; ++k) {
                const double theta = (k % n) * 2.0 * std::numbers::pi / n - std::numbers::pi / 2.0;
                const double rho = b + a * s * m_position[std::size_t(k % n)];
                polygon << QPointF(w / 2.0 + dx + rho * std::cos(theta), h / 2.0 + dy + rho * std::sin(theta));
            }
            return polygon;
        };

        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor core = style.bottomColour.darker(320);
        core.setAlphaF(float(std::clamp(presence * ring.fillOpacity, 0.0, 1.0)));
        QPainterPath path;
        path.addPolygon(points(1.0, 0.0, 0.0));
        path.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(core);
        painter.drawPath(path);

        const double sigma = ring.separation;
        const struct
        {
            double s, dx, dy;
            QRgb colour;
        } layers[] = {{1.0 + sigma, -o, -0.6 * o, 0x00c8ff},
                      {1.0 - sigma, o, -0.6 * o, 0xff00be},
                      {1.0 + sigma / 2.0, 0.0, o, 0xffdc00},
                      {1.0 - sigma / 2.0, 0.0, -0.4 * o, 0x9678ff},
                      {1.0, 0.0, 0.0, 0xffffff}};
        painter.setBrush(Qt::NoBrush);
        for (const auto& layer : layers) {
            QColor colour(layer.colour);
            colour.setAlphaF(float(std::clamp(presence * ring.layerOpacity, 0.0, 1.0)));
            painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
            painter.drawPolyline(points(layer.s, layer.dx, layer.dy));
        }
    }

private:
    std::vector<float> m_position;
    std::vector<float> m_velocity;
};

// Per pixel, the largest difference of the four premultiplied channels, in 1/255 steps.
std::vector<int> pixelDifferences(const QImage& a, const QImage& b)
{
    std::vector<int> differences;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            differences.push_back(std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                            std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))}));
        }
    }
    return differences;
}

} // namespace

class TestRing : public QObject
{
    Q_OBJECT

private slots:
    void squareSurface()
    {
        RingRenderer ring;
        QCOMPARE(ring.widthPt(RenderStyle(), 22.0), 22.0);
        QCOMPARE(ring.pixelSize(RenderStyle(), 22.0, 2.0), QSize(44, 44));
    }

    void segmentCountIsClamped_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("drawn");
        QTest::newRow("6 draws 12") << 6 << 12;
        QTest::newRow("-3 draws 12") << -3 << 12;
        QTest::newRow("5000 draws 1024") << 5000 << 1024;
    }

    void segmentCountIsClamped()
    {
        QFETCH(int, asked);
        QFETCH(int, drawn);
        RenderStyle style = coreOnly();
        style.ring.segments = asked;
        RingRenderer ring;
        const QImage image = draw(ring, levelFrame(0.0f), style, kSquare, kRatio);
        style.ring.segments = drawn;
        RingRenderer reference;
        QCOMPARE(image, draw(reference, levelFrame(0.0f), style, kSquare, kRatio));
        if (drawn == 12) {
            // A regular 12-gon of circumradius b has the area 3 b^2 (a circle's would be pi b^2).
            const double b = documentedRadii(style.ring, 400, 400).base;
            QVERIFY2(std::abs(totalCoverage(image) / (3.0 * b * b) - 1.0) < 0.005,
                     qPrintable(QString::number(totalCoverage(image) / (b * b))));
        }
    }

    void silenceDrawsCirclesOfTheBaseRadius()
    {
        const RenderStyle style = coreOnly();
        RingRenderer ring;
        const QImage image = draw(ring, levelFrame(0.0f), style, kSquare, kRatio);
        const double b = documentedRadii(style.ring, 400, 400).base;
        QVERIFY2(std::abs(columnCoverage(image, 200) - 2.0 * b) < 0.3, qPrintable(QString::number(columnCoverage(image, 200))));
        QVERIFY(std::abs(totalCoverage(image) - std::numbers::pi * b * b) < 0.002 * b * b);

        // The five outlines at silence: circles of radius b round their own offsets (O = 20 px here), each
        // seen at a point of its circle that no other layer passes.
        RenderStyle outlines = styleFor(QStringLiteral("signature"));
        outlines.ring.fillOpacity = 0.0;
        outlines.ring.layerOpacity = 1.0;
        outlines.ring.lineWidthPt = 2.0;      // 4 px lines
        outlines.ring.constantOffset = 0.1;
        outlines.ring.segments = 1024;
        RingRenderer layered;
        const QImage drawn = draw(layered, levelFrame(0.0f), outlines, kSquare, kRatio);
        const double base = documentedRadii(outlines.ring, 400, 400).base;
        const struct
        {
            double x, y;
            QColor colour;
        } layers[] = {
            {200.0 - 20.0 - base, 200.0 - 12.0, QColor(0x00, 0xc8, 0xff)}, // leftmost point of layer 1
            {200.0 + 20.0 + base, 200.0 - 12.0, QColor(0xff, 0x00, 0xbe)}, // rightmost point of layer 2
            {200.0, 200.0 + 20.0 + base, QColor(0xff, 0xdc, 0x00)},        // lowest point of layer 3
            {200.0, 200.0 - 8.0 - base, QColor(0x96, 0x78, 0xff)},         // highest point of layer 4
            {200.0, 200.0 + base, QColor(0xff, 0xff, 0xff)},               // lowest point of layer 5
        };
        for (const auto& layer : layers) {
            const int x = std::min(int(std::floor(layer.x)), 399);
            const int y = int(std::floor(layer.y));
            QVERIFY2(closeColour(colourAt(drawn, x, y), layer.colour, 6) && alpha(drawn, x, y) > 0.95,
                     qPrintable(describe(colourAt(drawn, x, y)) + " for " + describe(layer.colour)));
        }
        // The white layer sits on top of the others at the top of its circle.
        QVERIFY(closeColour(colourAt(drawn, 200, int(std::floor(200.0 - base))), Qt::white, 6));
    }

    void shorterSideSizesAndCentresTheRing()
    {
        const RenderStyle style = coreOnly();
        RingRenderer ring;
        const QImage image = draw(ring, levelFrame(0.0f), style, QSize(300, 100), kRatio);
        const double b = documentedRadii(style.ring, 300, 100).base; // E = 50
        QVERIFY(std::abs(columnCoverage(image, 150) - 2.0 * b) < 0.3);
        QVERIFY(std::abs(rowCoverage(image, 50) - 2.0 * b) < 0.3);
        QCOMPARE(rowCoverage(image, 50, 0, int(150 - b - 1)), 0.0);
        QCOMPARE(rowCoverage(image, 50, int(150 + b + 2)), 0.0);
    }

    void largestCurveIsFitted_data()
    {
        QTest::addColumn<double>("baseRadius");
        QTest::addColumn<double>("reach");
        QTest::addColumn<double>("scale");
        QTest::newRow("defaults fit: 0.74 + 1.4 * 0.15 = 0.95") << 0.74 << 0.15 << 1.0;
        QTest::newRow("0.9 + 1.4 * 0.8 = 2.02 is scaled by 1 / 2.02") << 0.9 << 0.8 << 1.0 / 2.02;
    }

    void largestCurveIsFitted()
    {
        QFETCH(double, baseRadius);
        QFETCH(double, reach);
        QFETCH(double, scale);
        RenderStyle style = coreOnly();
        style.ring.baseRadius = baseRadius;
        style.ring.reach = reach;
        const double e = 200.0;
        const double r = e - 0.8 - e * 0.035 - e * 0.14;
        const RingRenderer::Radii radii = RingRenderer::radiiFor(style.ring, 400, 400, kRatio);
        QVERIFY(std::abs(radii.base - baseRadius * r * scale) < 1e-9);
        QVERIFY(std::abs(radii.reach - reach * r * scale) < 1e-9);

        // Drawn: silence at b, and the spring held at its 1.4 limit reaches at most R.
        RingRenderer ring;
        const QImage silent = draw(ring, levelFrame(0.0f), style, kSquare, kRatio);
        QVERIFY(std::abs(columnCoverage(silent, 200) - 2.0 * baseRadius * r * scale) < 0.3);
        QImage loud;
        for (int i = 0; i < 12; ++i)
            loud = draw(ring, levelFrame(1.0f, std::uint32_t(i + 2)), style, kSquare, kRatio);
        QVERIFY(columnCoverage(loud, 200) <= 2.0 * r + 0.3);
    }

    void tinyImageUsesRadiusOne()
    {
        // 4 x 4 px: R = 2 - 0.8 - 0.07 - 0.28 = 0.85 is raised to 1, so b = 0.74 and the core covers
        // pi * 0.74^2 = 1.72 px (with R = 0.85 it would be 1.24).
        RenderStyle style = coreOnly();
        RingRenderer ring;
        const QImage image = draw(ring, levelFrame(0.0f), style, QSize(4, 4), kRatio);
        QVERIFY2(std::abs(totalCoverage(image) - std::numbers::pi * 0.74 * 0.74) < 0.12,
                 qPrintable(QString::number(totalCoverage(image))));
    }

    void presenceSetsTheOpacities()
    {
        // Presence 0, idle opacity 0.35: core alpha 0.35 * 0.55, outlines 0.35 * 0.9.
        RenderStyle style = styleFor(QStringLiteral("signature"));
        style.ring.lineWidthPt = 2.0;
        style.ring.constantOffset = 0.1;
        RingRenderer ring;
        const QImage image = draw(ring, levelFrame(0.0f, 1, 0.0f), style, kSquare, kRatio);
        QVERIFY2(std::abs(alpha(image, 200, 200) - 0.35 * 0.55) <= 2.0 / 255.0, qPrintable(QString::number(alpha(image, 200, 200))));
        // Just outside the core on the white outline's top, clear of the other layers.
        const double b = documentedRadii(style.ring, 400, 400).base;
        const int y = int(std::floor(200.0 - b - 1.0));
        QVERIFY2(std::abs(alpha(image, 200, y) - 0.35 * 0.9) <= 3.0 / 255.0, qPrintable(QString::number(alpha(image, 200, y))));
    }

    void springsFollowTheLevel()
    {
        // All bands at 1: every segment's spring (stiffness 0.18, damping 0.88) moves alike, so the core is
        // a circle of radius b + a * p.
        const RenderStyle style = coreOnly();
        const Radii radii = documentedRadii(style.ring, 400, 400);
        RingRenderer ring;
        float p = 0.0f;
        float v = 0.0f;
        for (int i = 0; i < 10; ++i) {
            v = std::clamp((v + (1.0f - p) * 0.18f) * 0.88f, -0.5f, 0.5f);
            p = std::clamp(p + v, 0.0f, 1.4f);
            const QImage image = draw(ring, levelFrame(1.0f, std::uint32_t(i + 1)), style, kSquare, kRatio);
            const double expected = 2.0 * (radii.base + radii.reach * p);
            QVERIFY2(std::abs(columnCoverage(image, 200) - expected) < 0.3,
                     qPrintable(QStringLiteral("frame %1: %2 vs %3").arg(i).arg(columnCoverage(image, 200)).arg(expected)));
        }
        ring.reset();
        const QImage rest = draw(ring, levelFrame(0.0f, 20), style, kSquare, kRatio);
        QVERIFY(std::abs(columnCoverage(rest, 200) - 2.0 * radii.base) < 0.3);
    }

    void lowBandsAtTheTopHighBandsAtTheBottom()
    {
        RenderStyle style = coreOnly();
        FrameState frame;
        frame.presence = 1.0f;
        frame.bands[0] = 1.0f; // only the lowest band: the curve bulges at the top
        const Radii radii = documentedRadii(style.ring, 400, 400);
        RingRenderer ring;
        QImage image;
        for (int i = 0; i < 3; ++i) {
            frame.seq = std::uint32_t(i + 1);
            image = draw(ring, frame, style, kSquare, kRatio);
        }
        QVERIFY(columnCoverage(image, 200, 0, 200) > radii.base + 0.2 * radii.reach);
        QVERIFY(std::abs(columnCoverage(image, 200, 200) - radii.base) < 0.3);
    }

    void rainbowOnlyChangesTheCore()
    {
        RenderStyle style = coreOnly();
        Palette::applyTo(style, QStringLiteral("rainbow"), Qt::white);
        RingRenderer ring;
        const QImage image = draw(ring, levelFrame(0.0f), style, kSquare, kRatio);
        QVERIFY(closeColour(colourAt(image, 200, 200), QColor(0xff, 0x3b, 0x30).darker(320), 2));

        style.ring.layerOpacity = 1.0;
        style.ring.fillOpacity = 0.0;
        style.ring.lineWidthPt = 2.0;
        RingRenderer outlined;
        const QImage outlines = draw(outlined, levelFrame(0.0f), style, kSquare, kRatio);
        const double b = documentedRadii(style.ring, 400, 400).base;
        QVERIFY(closeColour(colourAt(outlines, 200, int(std::floor(200.0 - b))), Qt::white, 6));
    }

    // A 22 pt strip at the ratios a Linux desktop uses, silent and moving. With the default 0.8 pt line
    // the pen is one pixel up to 1.25, a hairline for the painter, and wider at 1.5, where both fill the
    // stroked outline; there the painter's own stroker overstates the area of a bending line made of
    // sub-pixel segments, which the look's exact coverage does not follow.
    void matchesThePainter_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<double>("meanLimit");
        QTest::addColumn<int>("percentileLimit");
        QTest::newRow("1, silent") << 1.0 << false << 1.0 << 16;
        QTest::newRow("1, moving") << 1.0 << true << 1.0 << 16;
        QTest::newRow("1.25, silent") << 1.25 << false << 1.0 << 16;
        QTest::newRow("1.25, moving") << 1.25 << true << 1.0 << 16;
        QTest::newRow("1.5, silent") << 1.5 << false << 1.0 << 16;
        QTest::newRow("1.5, moving") << 1.5 << true << 3.0 << 64;
    }

    void matchesThePainter()
    {
        QFETCH(double, ratio);
        QFETCH(bool, moving);
        QFETCH(double, meanLimit);
        QFETCH(int, percentileLimit);
        const RenderStyle style = styleFor(QStringLiteral("signature"));
        RingRenderer ring;
        PainterRing painter;
        const QSize size = ring.pixelSize(style, 22.0, ratio);
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        QImage reference(size, QImage::Format_ARGB32_Premultiplied);
        // The worst of a few frames, so the springs have moved apart.
        double mean = 0.0;
        int percentile99 = 0;
        for (std::uint32_t seq = 1; seq <= 8; ++seq) {
            const FrameState frame = moving ? restlessFrame(seq) : levelFrame(0.0f, seq);
            ring.render(frame, style, 22.0, ratio, drawn);
            painter.render(frame, style, ratio, reference);
            std::vector<int> differences = pixelDifferences(drawn, reference);
            double sum = 0.0;
            for (const int d : differences)
                sum += d;
            mean = std::max(mean, sum / double(differences.size()));
            const auto at = differences.begin() + std::ptrdiff_t(differences.size() * 99 / 100);
            std::nth_element(differences.begin(), at, differences.end());
            percentile99 = std::max(percentile99, *at);
        }
        qInfo("%dx%d px: mean difference %.2f/255, 99th percentile %d/255", size.width(), size.height(), mean,
              percentile99);
        QVERIFY2(mean <= meanLimit, qPrintable(QString::number(mean)));
        QVERIFY2(percentile99 <= percentileLimit, qPrintable(QString::number(percentile99)));
    }
};

QTEST_MAIN(TestRing)
#include "tst_ring.moc"
