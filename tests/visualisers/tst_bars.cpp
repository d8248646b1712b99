// The bars look, checked at a few pixels computed from its geometry: baseline at heightPt - padBottom,
// usable height H = baseline - padTop, bar i from padLeft + (barWidth + gap) * i, height H * band.
#include "visualisers/BarRenderer.h"
#include "visualisers/Palette.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace sonarglow;

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr double kHeightPt = 22.0;
constexpr double kRatio = 2.0;

RenderStyle signatureStyle(bool shadow = false)
{
    RenderStyle style;
    Palette::applyTo(style, QStringLiteral("signature"), Qt::white);
    style.shadow = shadow;
    return style;
}

FrameState levelFrame(float level, float presence = 1.0f)
{
    FrameState frame;
    frame.presence = presence;
    for (int i = 0; i < frame.bandCount; ++i)
        frame.bands[i] = level;
    return frame;
}

QImage draw(BarRenderer& renderer, const FrameState& frame, const RenderStyle& style,
            double heightPt = kHeightPt, double ratio = kRatio)
{
    QImage image(BarRenderer::sizeFor(style, heightPt, ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);   // whatever was there before must go
    renderer.render(frame, style, heightPt, ratio, image);
    return image;
}

QImage draw(const FrameState& frame, const RenderStyle& style)
{
    BarRenderer renderer;
    return draw(renderer, frame, style);
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

bool fullyTransparent(const QImage& image, int fromX = 0)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < image.width(); ++x)
            if (image.pixel(x, y) != 0)
                return false;
    return true;
}

// First and last pixel column of bar i at the default geometry and ratio 2: (4 + 3 i) pt, 2 pt wide.
int barLeftPx(int i)
{
    return 8 + 6 * i;
}

// Top edge of a bar of this level in pixels, from the geometry: 2 * (18.5 - 15.5 * level).
double barTopPx(double level)
{
    const double h = std::max(15.5 * level, 2.0);
    return 2.0 * (18.5 - h);
}

QColor unpremultiplied(QRgb pixel)
{
    return QColor::fromRgba(qUnpremultiply(pixel));
}

} // namespace

class TestBars : public QObject
{
    Q_OBJECT

private slots:
    void imageSize_data()
    {
        QTest::addColumn<int>("bars");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("size");
        QTest::newRow("strip") << 28 << 2.0 << QSize(182, 44);
        QTest::newRow("compact") << 14 << 2.0 << QSize(98, 44);
        // 91 x 1.1 = 100.1 and 22 x 1.1 = 24.2: both rounded up, not to nearest.
        QTest::newRow("ratio 1.1") << 28 << 1.1 << QSize(101, 25);
    }

    void imageSize()
    {
        QFETCH(int, bars);
        QFETCH(double, ratio);
        QFETCH(QSize, size);
        RenderStyle style;
        style.barCount = bars;
        QCOMPARE(BarRenderer::sizeFor(style, kHeightPt, ratio), size);
        QCOMPARE(BarRenderer().pixelSize(style, kHeightPt, ratio), size);
    }

    void barColumnsAndGaps()
    {
        const QImage image = draw(levelFrame(0.5f), signatureStyle());
        const int row = 30;   // inside every bar's straight part: tops at 21.5 px, bottom cap from 35 px
        for (int i = 0; i < 28; ++i) {
            for (int x = barLeftPx(i); x < barLeftPx(i) + 4; ++x)
                QVERIFY2(alphaAt(image, x, row) >= 254, qPrintable(QStringLiteral("bar %1 x %2").arg(i).arg(x)));
            if (i < 27) {
                QCOMPARE(alphaAt(image, barLeftPx(i) + 4, row), 0);
                QCOMPARE(alphaAt(image, barLeftPx(i) + 5, row), 0);
            }
        }
        for (int x = 0; x < 8; ++x)
            QCOMPARE(alphaAt(image, x, row), 0);
        for (int x = 176; x < 182; ++x)
            QCOMPARE(alphaAt(image, x, row), 0);
        // Nothing below the baseline (37 px) without a shadow.
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(alphaAt(image, x, 37), 0);
    }

    void barTopForLevel_data()
    {
        QTest::addColumn<float>("level");
        QTest::newRow("full") << 1.0f;
        QTest::newRow("half") << 0.5f;
        QTest::newRow("quarter") << 0.25f;
        QTest::newRow("silent: the least height") << 0.0f;
        QTest::newRow("below the least height") << 0.1f;
    }

    void barTopForLevel()
    {
        QFETCH(float, level);
        const QImage image = draw(levelFrame(level), signatureStyle());
        const double top = barTopPx(level);
        // The two middle columns of bar 5, where the rounded top is within 0.07 px of the top edge.
        for (int x : {barLeftPx(5) + 1, barLeftPx(5) + 2}) {
            QCOMPARE(alphaAt(image, x, int(std::floor(top)) - 1), 0);
            QVERIFY(alphaAt(image, x, int(std::ceil(top)) + 1) >= 250);
            const double covered = std::ceil(top) - top;
            if (covered > 0.0) {
                // The row holding the edge is covered in proportion, a little less for the curve.
                const int alpha = alphaAt(image, x, int(std::floor(top)));
                QVERIFY2(alpha <= covered * 255 + 3 && alpha >= (covered - 0.08) * 255 - 3,
                         qPrintable(QString::number(alpha)));
            }
        }
    }

    void twoColourGradientSpansTheBarArea()
    {
        const QColor top(0x22d3ee);
        const QColor bottom(0x7c3aed);
        const QImage image = draw(levelFrame(1.0f), signatureStyle());
        for (int y : {8, 20, 30}) {
            // The gradient runs from padTop (3 pt) to the baseline (18.5 pt); sampled at the pixel's centre.
            const double t = ((y + 0.5) / kRatio - 3.0) / 15.5;
            const QColor colour = unpremultiplied(image.pixel(barLeftPx(3) + 1, y));
            QVERIFY(std::abs(colour.red() - (top.red() + (bottom.red() - top.red()) * t)) <= 3);
            QVERIFY(std::abs(colour.green() - (top.green() + (bottom.green() - top.green()) * t)) <= 3);
            QVERIFY(std::abs(colour.blue() - (top.blue() + (bottom.blue() - top.blue()) * t)) <= 3);
        }
    }

    void presenceOpacity_data()
    {
        QTest::addColumn<float>("presence");
        QTest::addColumn<int>("alpha");
        QTest::newRow("idle") << 0.0f << 89;        // 0.35
        QTest::newRow("half") << 0.5f << 172;       // 0.35 + 0.65 * 0.5
        QTest::newRow("active") << 1.0f << 255;
        QTest::newRow("above one") << 7.0f << 255;
    }

    void presenceOpacity()
    {
        QFETCH(float, presence);
        QFETCH(int, alpha);
        const QImage image = draw(levelFrame(0.5f, presence), signatureStyle());
        QVERIFY(std::abs(alphaAt(image, barLeftPx(0) + 1, 30) - alpha) <= 2);
    }

    void peakDots()
    {
        // padTop = padBottom = 3: H = 16 pt, a half bar is 8 pt tall and its top lies at 11 pt.
        RenderStyle style = signatureStyle();
        style.padTop = style.padBottom = 3.0;
        FrameState frame = levelFrame(0.5f);
        frame.peaks[0] = 0.625f;    // 10 pt: more than 1.5 above the bar, so a dot from 7 to 9 pt
        frame.peaks[1] = 0.59375f;  // 9.5 pt: exactly 1.5 above the bar top, so no dot
        frame.peaks[2] = 0.5f;      // at the bar top
        const QImage image = draw(frame, style);

        const QColor peak = style.peakColour;
        const QRgb dot = image.pixel(10, 16);   // the dot's centre: bar 0's centre, 8 pt up
        QVERIFY(std::abs(qAlpha(dot) - peak.alpha()) <= 2);
        QVERIFY(std::abs(unpremultiplied(dot).red() - peak.red()) <= 3);
        QVERIFY(std::abs(unpremultiplied(dot).blue() - peak.blue()) <= 3);
        QCOMPARE(alphaAt(image, 10, 12), 0);    // above the dot (7 pt = 14 px)
        QCOMPARE(alphaAt(image, 10, 19), 0);    // between the dot and the bar top (22 px)
        for (int bar : {1, 2, 3}) {
            for (int y = 0; y < 22; ++y)
                QCOMPARE(alphaAt(image, barLeftPx(bar) + 2, y), 0);
        }
    }

    void shadowBelowTheBars()
    {
        // With the shadow the bars get a copy 0.35 pt (0.7 px) lower in black at alpha 42.
        const QImage with = draw(levelFrame(0.5f), signatureStyle(true));
        const QRgb below = with.pixel(barLeftPx(4) + 1, 37);
        QVERIFY2(qAlpha(below) >= 15 && qAlpha(below) <= 32, qPrintable(QString::number(qAlpha(below))));
        QCOMPARE(qRed(below), 0);
        QCOMPARE(qAlpha(with.pixel(barLeftPx(4) + 4, 37)), 0);   // not in the gap
        const QImage without = draw(levelFrame(0.5f), signatureStyle(false));
        QCOMPARE(alphaAt(without, barLeftPx(4) + 1, 37), 0);
        // The bars themselves look the same.
        QCOMPARE(with.pixel(barLeftPx(4) + 1, 30), without.pixel(barLeftPx(4) + 1, 30));
    }

    void nothingToDraw_data()
    {
        QTest::addColumn<int>("bars");
        QTest::addColumn<int>("bands");
        QTest::newRow("no bands") << 28 << 0;
        QTest::newRow("negative bands") << 28 << INT_MIN;
        QTest::newRow("no bars") << 0 << 28;
        QTest::newRow("negative bars") << -3 << 28;
    }

    void nothingToDraw()
    {
        QFETCH(int, bars);
        QFETCH(int, bands);
        RenderStyle style = signatureStyle(true);
        style.barCount = bars;
        FrameState frame = levelFrame(1.0f);
        frame.bandCount = bands;
        QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        BarRenderer().render(frame, style, kHeightPt, kRatio, image);
        QVERIFY(fullyTransparent(image));
    }

    void fewerBarsShowTheLowestBands()
    {
        RenderStyle style = signatureStyle();
        style.barCount = 14;
        FrameState frame;
        frame.presence = 1.0f;
        for (int i = 0; i < 28; ++i)
            frame.bands[i] = i / 40.0f;
        const QImage image = draw(frame, style);
        QCOMPARE(image.width(), 98);
        // Bar 13 stands at band 13's height (top 26.9 px), not band 27's (16.1 px).
        const int x = barLeftPx(13) + 1;
        QCOMPARE(alphaAt(image, x, 25), 0);
        QVERIFY(alphaAt(image, x, 28) >= 250);
    }

    void fewerBandsLeaveTheRestEmpty()
    {
        FrameState frame = levelFrame(0.5f);
        frame.bandCount = 16;
        for (int i = 16; i < FrameState::kMaxBands; ++i)
            frame.bands[i] = 1.0f;   // beyond the band count: never drawn
        const QImage image = draw(frame, signatureStyle(true));
        QVERIFY(alphaAt(image, barLeftPx(15) + 1, 30) >= 254);
        QVERIFY(fullyTransparent(image, barLeftPx(16) - 1));
    }

    void moreBandsThanTheFrameHolds()
    {
        FrameState frame = levelFrame(0.5f);
        frame.bandCount = 1000;
        const QImage image = draw(frame, signatureStyle());
        QVERIFY(alphaAt(image, barLeftPx(27) + 1, 30) >= 254);
    }

    void rainbowFollowsTheBarCount()
    {
        BarRenderer renderer;
        RenderStyle style;
        Palette::applyTo(style, QStringLiteral("rainbow"), Qt::white);
        style.shadow = false;
        draw(renderer, levelFrame(1.0f), style);
        style.barCount = 14;
        const QImage compact = draw(renderer, levelFrame(1.0f), style);
        // Bar 13's middle lies at 44.25 of the 49 pt the compact strip is wide: near the rainbow's end
        // (hue about 270), not in its middle (about 145) as it would over the wide strip's 91 pt.
        const int hue = unpremultiplied(compact.pixel(88, 30)).hsvHue();
        QVERIFY2(std::abs(hue - 271) <= 12, qPrintable(QString::number(hue)));
        // And bar 0's pixel column 9 (4.75 pt of 49) near its start, at hue 300 * 4.75 / 49.
        const int firstHue = unpremultiplied(compact.pixel(9, 30)).hsvHue();
        QVERIFY2(std::abs(firstHue - 29) <= 6, qPrintable(QString::number(firstHue)));
    }

    void rainbowPeakDots()
    {
        RenderStyle style;
        Palette::applyTo(style, QStringLiteral("rainbow"), Qt::white);
        style.shadow = false;
        style.padTop = style.padBottom = 3.0;
        for (int bars : {1, 28}) {
            style.barCount = bars;
            FrameState frame = levelFrame(0.5f);
            frame.peaks[0] = 0.625f;
            frame.peaks[bars - 1] = 0.625f;
            BarRenderer renderer;
            const QImage image = draw(renderer, frame, style);
            const int last = bars - 1;
            const QColor first = Palette::rainbowAt(0.0).lighter(155);
            const QColor end = Palette::rainbowAt(bars == 1 ? 0.0 : 1.0).lighter(155);
            for (const auto& [x, expected] : {std::pair{10, first}, std::pair{barLeftPx(last) + 2, end}}) {
                const QColor colour = QColor::fromRgba(image.pixel(x, 16));
                QVERIFY2(std::abs(colour.red() - expected.red()) <= 3 && std::abs(colour.green() - expected.green()) <= 3
                             && std::abs(colour.blue() - expected.blue()) <= 3,
                         qPrintable(colour.name() + " vs " + expected.name()));
            }
        }
    }

    void otherImageFormats()
    {
        QImage image(182, 44, QImage::Format_ARGB32);
        image.fill(Qt::red);
        BarRenderer().render(levelFrame(0.5f, 0.0f), signatureStyle(), kHeightPt, kRatio, image);
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        QVERIFY(std::abs(qAlpha(image.pixel(9, 30)) - 89) <= 2);
        QCOMPARE(image.pixel(0, 0), 0u);
        QImage none;
        BarRenderer().render(levelFrame(0.5f), signatureStyle(), kHeightPt, kRatio, none);
        QVERIFY(none.isNull());
    }

    void anyValueDrawsOrDrawsNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        const QStringList fields = {"barWidth", "gap", "padLeft", "padRight", "padTop", "padBottom", "peakRadius",
                                    "peakGap", "minBarHeight", "idleOpacity", "barCount", "gradientMode", "heightPt",
                                    "ratio", "bands", "peaks", "presence", "bandCount"};
        for (const QString& field : fields) {
            for (double value : {kNan, kInf, -kInf, 1e8, -1e8, -1.0, 0.0, 1e-9})
                QTest::newRow(qPrintable(field + " " + QString::number(value))) << field << value;
        }
    }

    void anyValueDrawsOrDrawsNothing()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        const auto toInt = [](double v) {
            return std::isfinite(v) ? int(std::clamp(v, double(INT_MIN), double(INT_MAX))) : (v > 0 ? INT_MAX : INT_MIN);
        };
        for (const char* preset : {"signature", "rainbow"}) {
            RenderStyle style;
            Palette::applyTo(style, QLatin1String(preset), Qt::white);
            FrameState frame = levelFrame(0.5f);
            for (int i = 0; i < 28; ++i)
                frame.peaks[i] = 0.9f;
            double heightPt = kHeightPt;
            double ratio = kRatio;
            const std::map<QString, std::function<void()>> apply = {
                {"barWidth", [&] { style.barWidth = value; }},
                {"gap", [&] { style.gap = value; }},
                {"padLeft", [&] { style.padLeft = value; }},
                {"padRight", [&] { style.padRight = value; }},
                {"padTop", [&] { style.padTop = value; }},
                {"padBottom", [&] { style.padBottom = value; }},
                {"peakRadius", [&] { style.peakRadius = value; }},
                {"peakGap", [&] { style.peakGap = value; }},
                {"minBarHeight", [&] { style.minBarHeight = value; }},
                {"idleOpacity", [&] { style.idleOpacity = value; }},
                {"barCount", [&] { style.barCount = toInt(value); }},
                {"gradientMode", [&] { style.gradientMode = std::uint8_t(toInt(value)); }},
                {"heightPt", [&] { heightPt = value; }},
                {"ratio", [&] { ratio = value; }},
                {"bands", [&] { std::fill(frame.bands, frame.bands + 32, float(value)); }},
                {"peaks", [&] { std::fill(frame.peaks, frame.peaks + 32, float(value)); }},
                {"presence", [&] { frame.presence = float(value); }},
                {"bandCount", [&] { frame.bandCount = toInt(value); }},
            };
            apply.at(field)();
            BarRenderer renderer;
            for (const QSize size : {QSize(182, 44), QSize(1, 1), QSize(714, 108)}) {
                QImage image(size, QImage::Format_ARGB32_Premultiplied);
                renderer.render(frame, style, heightPt, ratio, image);
                QCOMPARE(image.size(), size);
                renderer.render(frame, style, heightPt, ratio, image);   // and with the caches warm
            }
            const QSize natural = renderer.pixelSize(style, heightPt, ratio);
            QVERIFY(natural.width() >= 1 && natural.width() <= Visualiser::kMaxPixelExtent);
            QVERIFY(natural.height() >= 1 && natural.height() <= Visualiser::kMaxPixelExtent);
        }
    }
};

QTEST_MAIN(TestBars)
#include "tst_bars.moc"
