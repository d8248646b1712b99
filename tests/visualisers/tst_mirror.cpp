// The mirror look: N rounded bars of width B = widthPt * ratio at the centres of N equal slots, each of
// half height max(minHalfPt * ratio, A * p) about the midline, A = (H / 2) * (1 - verticalInset), with p
// a spring position: v = (v + (x - p) * stiffness) * damping within +-0.5, p = p + v within [0, 1.4].
#include "LookProbe.h"

#include "visualisers/MirrorRenderer.h"

#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace sonarglow;
using namespace sonarglow::test;

namespace {

// Positions of a spring driven towards a constant target from rest, by the documented step.
std::vector<double> springPositions(double target, double stiffness, double damping, int frames)
{
    std::vector<double> positions;
    float p = 0.0f;
    float v = 0.0f;
    for (int i = 0; i < frames; ++i) {
        v = std::clamp((v + (float(target) - p) * float(stiffness)) * float(damping), -0.5f, 0.5f);
        p = std::clamp(p + v, 0.0f, 1.4f);
        positions.push_back(p);
    }
    return positions;
}

// One 8 px wide bar in the middle of a 100 x 200 image: A = 100 * (1 - 0.3) = 70, so even 1.4 A fits.
RenderStyle oneWideBar()
{
    RenderStyle style = styleFor(QStringLiteral("signature"));
    style.mirror.count = 1;
    style.mirror.widthPt = 4.0;
    style.mirror.verticalInset = 0.3;
    return style;
}

constexpr QSize kTall(100, 200);

} // namespace

class TestMirror : public QObject
{
    Q_OBJECT

private slots:
    void springFromRest()
    {
        // The documented sequence with the defaults (stiffness 0.16, damping 0.88) towards 1.
        const std::vector<double> positions = springPositions(1.0, 0.16, 0.88, 14);
        const double documented[] = {0.1408, 0.3857, 0.6877, 0.9974, 1.2703, 1.4, 1.4, 1.4};
        for (int i = 0; i < 8; ++i)
            QVERIFY(std::abs(positions[std::size_t(i)] - documented[i]) < 5e-4);
        QVERIFY(positions[8] < 1.4 && positions[13] < 1.4);

        MirrorRenderer mirror;
        const RenderStyle style = oneWideBar();
        for (int i = 0; i < 14; ++i) {
            const QImage image = draw(mirror, levelFrame(1.0f, std::uint32_t(i + 1)), style, kTall);
            // Down the bar's middle the coverage is its full height 2 * A * p.
            const double expected = 2.0 * 70.0 * positions[std::size_t(i)];
            QVERIFY2(std::abs(columnCoverage(image, 50) - expected) < 0.6,
                     qPrintable(QStringLiteral("frame %1: %2, expected %3").arg(i).arg(columnCoverage(image, 50)).arg(expected)));
        }
    }

    void resetReturnsToRest()
    {
        MirrorRenderer mirror;
        const RenderStyle style = oneWideBar();
        for (int i = 0; i < 4; ++i)
            draw(mirror, levelFrame(1.0f, std::uint32_t(i + 1)), style, kTall);
        mirror.reset();
        const QImage image = draw(mirror, levelFrame(1.0f, 5), style, kTall);
        QVERIFY(std::abs(columnCoverage(image, 50) - 2.0 * 70.0 * 0.1408) < 0.6);
    }

    void minimumHalfHeight_data()
    {
        QTest::addColumn<double>("minHalfPt");
        QTest::addColumn<double>("height");
        QTest::newRow("none: silent bars leave nothing") << 0.0 << 0.0;
        QTest::newRow("1 pt at ratio 2: 4 px") << 1.0 << 4.0;
    }

    void minimumHalfHeight()
    {
        QFETCH(double, minHalfPt);
        QFETCH(double, height);
        RenderStyle style = oneWideBar();
        style.mirror.minHalfPt = minHalfPt;
        MirrorRenderer mirror;
        const QImage image = draw(mirror, levelFrame(0.0f), style, kTall);
        QVERIFY(std::abs(columnCoverage(image, 50) - height) < 0.3);
        if (height == 0.0)
            QCOMPARE(totalCoverage(image), 0.0);
    }

    void countChangeRestartsTheSprings()
    {
        RenderStyle style = styleFor(QStringLiteral("signature"));
        style.mirror.count = 48;
        style.mirror.widthPt = 2.0;
        style.mirror.verticalInset = 0.3;
        MirrorRenderer mirror;
        for (int i = 0; i < 4; ++i)
            draw(mirror, levelFrame(1.0f, std::uint32_t(i + 1)), style, QSize(640, 200));
        style.mirror.count = 64; // slots of 10 px, the first bar centred at x 5
        const QImage image = draw(mirror, levelFrame(1.0f, 5), style, QSize(640, 200));
        QVERIFY2(std::abs(columnCoverage(image, 4) - 2.0 * 70.0 * 0.1408) < 0.6,
                 qPrintable(QString::number(columnCoverage(image, 4))));
    }

    void presenceOpacity()
    {
        MirrorRenderer mirror;
        RenderStyle style = oneWideBar();
        style.mirror.minHalfPt = 10.0;
        const QImage image = draw(mirror, levelFrame(0.0f, 1, 0.0f), style, kTall);
        QVERIFY(std::abs(alpha(image, 50, 100) - 0.35) <= 2.0 / 255.0);
    }

    void coloursRunAcrossTheImage_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("right");
        QTest::newRow("signature: bottom colour to top colour") << QStringLiteral("signature") << QColor(0x7c, 0x3a, 0xed)
                                                                << QColor(0x22, 0xd3, 0xee);
        // The rainbow's stops sit at k / 6, the gradient runs straight between them: red at the left end,
        // magenta at the right.
        const auto hue = [](double t) { return QColor::fromHsvF(float(t * 5.0 / 6.0), 0.85f, 1.0f).toRgb(); };
        const auto mix = [](const QColor& a, const QColor& b, double f) {
            return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f), float(a.greenF() + (b.greenF() - a.greenF()) * f),
                                    float(a.blueF() + (b.blueF() - a.blueF()) * f));
        };
        QTest::newRow("rainbow: red to magenta")
            << QStringLiteral("rainbow") << mix(hue(0.0), hue(1.0 / 6.0), 4.5 / 1000.0 * 6.0)
            << mix(hue(5.0 / 6.0), hue(1.0), (995.5 / 1000.0 - 5.0 / 6.0) * 6.0);
    }

    void coloursRunAcrossTheImage()
    {
        QFETCH(QString, preset);
        QFETCH(QColor, left);
        QFETCH(QColor, right);
        RenderStyle style = styleFor(preset);
        style.mirror.count = 100;
        style.mirror.widthPt = 2.0;
        style.mirror.minHalfPt = 10.0;
        MirrorRenderer mirror;
        // Slots of 10 px over 1000 px: the outer bars span x 3..6 and 993..996, a few pixels from the ends
        // of the gradient.
        const QImage image = draw(mirror, levelFrame(0.0f), style, QSize(1000, 100));
        QVERIFY2(closeColour(colourAt(image, 4, 50), left, 8), qPrintable(describe(colourAt(image, 4, 50))));
        QVERIFY2(closeColour(colourAt(image, 995, 50), right, 8), qPrintable(describe(colourAt(image, 995, 50))));
    }
};

QTEST_MAIN(TestMirror)
#include "tst_mirror.moc"
