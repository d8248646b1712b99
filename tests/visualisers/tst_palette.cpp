// The colour presets and the rainbow functions.
#include "visualisers/Palette.h"

#include <QLinearGradient>
#include <QTest>

#include <cmath>
#include <limits>

using namespace sonarglow;

namespace {

// QColor ignores the alpha byte of a plain QRgb and makes the colour opaque, so alpha is set
// separately. That lets the tables give colours as six hex digits.
QColor rgba(QRgb rgb, int alpha = 255)
{
    QColor colour(rgb);
    colour.setAlpha(alpha);
    return colour;
}

// The rainbow's colour by its definition: hue t * 300 degrees, saturation 0.85, value 1.
QColor expectedRainbow(double t)
{
    // Worked out by hand so that the test does not lean on QColor's own HSV conversion. For t =
    // 0.25 the hue is 75 degrees, sector 1, and x = 0.85 * (1 - 0.25) = 0.6375, which with m =
    // 0.15 added gives red 0.7875, green 1 and blue 0.15.
    const double hue = std::clamp(t, 0.0, 1.0) * 300.0;
    const double chroma = 0.85;
    const double x = chroma * (1.0 - std::abs(std::fmod(hue / 60.0, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    // The hue stops at 300, so sector 5 is reached only at t = 1. There x equals the chroma, and
    // red and blue are both full: magenta.
    switch (std::min(int(hue / 60.0), 5)) {
    case 0: r = chroma; g = x; break;
    case 1: r = x; g = chroma; break;
    case 2: g = chroma; b = x; break;
    case 3: g = x; b = chroma; break;
    case 4: r = x; b = chroma; break;
    default: r = chroma; b = x; break;
    }
    // Lifts all channels so that the largest becomes 1, the value, and the smallest 0.15.
    const double m = 1.0 - chroma;
    return QColor::fromRgbF(float(r + m), float(g + m), float(b + m));
}

// Compares 8-bit channels, alpha included, with a step of 1 allowed for rounding. QColor's ==
// would also demand the same colour model on both sides, and a colour built from HSV would then
// differ from its RGB twin.
bool near(const QColor& a, const QColor& b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

class TestPalette : public QObject
{
    Q_OBJECT

private slots:
    void presetsInMenuOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        QTest::addColumn<QColor>("peak");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("adaptive");
        // A peak alpha of 205 is about 80 % opacity. The modes are written as plain numbers, 1 for
        // the rainbow's own gradient and 0 for the rest.
        QTest::newRow("signature") << 0 << "signature" << "Signature" << rgba(0x22d3ee) << rgba(0x7c3aed)
                                   << rgba(0x9ce8ff, 205) << 0 << false;
        QTest::newRow("ember") << 1 << "ember" << "Ember" << rgba(0xffd166) << rgba(0xe03e3e) << rgba(0xffe8b4, 205)
                               << 0 << false;
        QTest::newRow("lagoon") << 2 << "lagoon" << "Lagoon" << rgba(0x55d6be) << rgba(0x086788)
                                << rgba(0xc6fff2, 205) << 0 << false;
        QTest::newRow("rainbow") << 3 << "rainbow" << "Rainbow" << rgba(0xb43ae8) << rgba(0xff3b30)
                                 << rgba(0xffffff, 205) << 1 << false;
        // The preset holds invalid colours because its real ones depend on the accent handed to
        // applyTo.
        QTest::newRow("mono") << 4 << "mono" << "Adaptive mono" << QColor() << QColor() << QColor() << 0 << true;
    }

    void presetsInMenuOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        QFETCH(QColor, peak);
        QFETCH(int, mode);
        QFETCH(bool, adaptive);
        QCOMPARE(Palette::presets().size(), 5);
        // A reference is kept into the list, so presets() must refer to a list that outlives the
        // call and not hand out a temporary.
        const Palette::Preset& preset = Palette::presets().at(index);
        QCOMPARE(preset.id, id);
        QCOMPARE(preset.label, label);
        QCOMPARE(preset.top, top);
        QCOMPARE(preset.bottom, bottom);
        QCOMPARE(preset.peak, peak);
        QCOMPARE(int(preset.gradientMode), mode);
        QCOMPARE(preset.adaptive, adaptive);
        // Compares addresses, not contents: byId must return the entry of that same list, not a
        // copy.
        QCOMPARE(&Palette::byId(id), &preset);

        // applyTo writes the colours, the mode and the shadow and nothing else.
        RenderStyle style;
        // These three are set beforehand so that the last checks can tell whether applyTo
        // overwrote them.
        style.barCount = 14;
        style.idleOpacity = 0.5;
        style.shadow = false;
        Palette::applyTo(style, id, QColor(Qt::red));
        // The adaptive preset takes its colours from the accent, red here, and
        // adaptiveMonoFollowsTheAccent checks those.
        if (!adaptive) {
            QCOMPARE(style.topColour, top);
            QCOMPARE(style.bottomColour, bottom);
            QCOMPARE(style.peakColour, peak);
        }
        QCOMPARE(int(style.gradientMode), mode);
        // The shadow colour is written even though the shadow is switched off, and the switch
        // itself stays as it was.
        QCOMPARE(style.shadowColour, QColor(0, 0, 0, 42));
        QCOMPARE(style.barCount, 14);
        QCOMPARE(style.idleOpacity, 0.5);
        QCOMPARE(style.shadow, false);
    }

    void unknownIdsGiveTheDefault_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown") << QStringLiteral("plasma");
        // Ids are matched exactly: neither a capital letter nor a leading space is forgiven.
        QTest::newRow("case differs") << QStringLiteral("Ember");
        QTest::newRow("padded") << QStringLiteral(" ember");
    }

    void unknownIdsGiveTheDefault()
    {
        QFETCH(QString, id);
        QCOMPARE(Palette::defaultId(), QStringLiteral("signature"));
        // The fallback is checked in both byId and applyTo, so a caller may pass a stored id
        // without testing it first.
        QCOMPARE(Palette::byId(id).id, QStringLiteral("signature"));
        RenderStyle style;
        Palette::applyTo(style, id, Qt::white);
        QCOMPARE(style.topColour, rgba(0x22d3ee));
        QCOMPARE(style.bottomColour, rgba(0x7c3aed));
        QCOMPARE(style.peakColour, rgba(0x9ce8ff, 205));
        QCOMPARE(int(style.gradientMode), 0);
    }

    void adaptiveMonoFollowsTheAccent()
    {
        const QColor accent(40, 120, 200);
        RenderStyle style;
        // Starts from the rainbow's mode, so the check for 0 below shows that applyTo resets it
        // when the preset changes.
        style.gradientMode = 1;
        Palette::applyTo(style, QStringLiteral("mono"), accent);
        QCOMPARE(style.topColour, accent);
        QCOMPARE(style.peakColour, accent);
        QCOMPARE(style.bottomColour.red(), 40);
        QCOMPARE(style.bottomColour.green(), 120);
        QCOMPARE(style.bottomColour.blue(), 200);
        // An 8-bit alpha cannot hold 0.55 exactly: 140 / 255 is about 0.549, hence the tolerance.
        QVERIFY(std::abs(style.bottomColour.alphaF() - 0.55) < 0.005);
        QCOMPARE(int(style.gradientMode), 0);
        QCOMPARE(style.shadowColour, QColor(0, 0, 0, 42));
    }

    // Even in mode 1 the style carries valid top and bottom colours, so code that reads those two
    // has something to use.
    void rainbowKeepsItsColoursInTheStyle()
    {
        RenderStyle style;
        Palette::applyTo(style, QStringLiteral("rainbow"), Qt::white);
        QCOMPARE(int(style.gradientMode), 1);
        QCOMPARE(style.topColour, rgba(0xb43ae8));
        QCOMPARE(style.bottomColour, rgba(0xff3b30));
    }

    void rainbowAt_data()
    {
        QTest::addColumn<double>("t");
        // The position within 0 to 1 whose colour `t` must give. Values outside are held at the
        // nearer end, and NaN counts as the start, which std::clamp alone would not achieve
        // because it returns NaN unchanged.
        QTest::addColumn<double>("sameAs");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("quarter") << 0.25 << 0.25;
        QTest::newRow("middle") << 0.5 << 0.5;
        QTest::newRow("end") << 1.0 << 1.0;
        QTest::newRow("below") << -1.0 << 0.0;
        QTest::newRow("far below") << -1e300 << 0.0;
        QTest::newRow("beyond") << 2.0 << 1.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0;
        QTest::newRow("not a number") << nan << 0.0;
    }

    void rainbowAt()
    {
        QFETCH(double, t);
        QFETCH(double, sameAs);
        const QColor colour = Palette::rainbowAt(t);
        QVERIFY2(near(colour, expectedRainbow(sameAs)),
                 qPrintable(colour.name(QColor::HexArgb) + " vs " + expectedRainbow(sameAs).name(QColor::HexArgb)));
        QCOMPARE(colour.alpha(), 255);
    }

    void rainbowEnds()
    {
        // Red at saturation 0.85 and magenta at hue 300: the range never wraps back to red.
        QCOMPARE(Palette::rainbowAt(0.0).hsvHue(), 0);
        // hsvHue() gives whole degrees, so the ends can be compared exactly, while the saturation
        // below needs a tolerance.
        QCOMPARE(Palette::rainbowAt(1.0).hsvHue(), 300);
        QVERIFY(std::abs(Palette::rainbowAt(0.0).hsvSaturationF() - 0.85) < 0.005);
        QCOMPARE(Palette::rainbowAt(0.0).value(), 255);
    }

    void rainbowStops()
    {
        QLinearGradient gradient;
        Palette::addRainbowStops(gradient);
        const QGradientStops stops = gradient.stops();
        QCOMPARE(stops.size(), 7);
        // Seven stops cut the 300 degrees into steps of 50, so k = 3 sits at 0.5 with hue 150. The
        // positions must match closely because the gradient blends straight between neighbouring
        // stops, and a shifted one would tint the whole stretch around it.
        for (int k = 0; k <= 6; ++k) {
            QVERIFY(std::abs(stops[k].first - k / 6.0) < 1e-9);
            QVERIFY(near(stops[k].second, expectedRainbow(k / 6.0)));
        }
    }
};

// QColor and QLinearGradient work without a GUI application, so this test needs no display.
QTEST_GUILESS_MAIN(TestPalette)
#include "tst_palette.moc"
