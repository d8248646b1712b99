// Once its caches are warm, a frame of the bars look allocates nothing, at any bar count and image size.
// (Not built for the sanitizers, which replace malloc.)
#include "visualisers/BarRenderer.h"
#include "visualisers/Palette.h"

#include "support/HeapCounter.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <cmath>

using namespace sonarglow;
using sonarglow::test::heapBlocks;

// Each row gets its own renderer, image and frames, so no row can profit from caches another row
// has filled.
class TestBarsAllocation : public QObject
{
    Q_OBJECT

private slots:
    // Checks first that the counter sees Qt's allocations; otherwise a difference of zero would
    // prove nothing. A failure here keeps QtTest from running the rows.
    void initTestCase()
    {
        QVERIFY(test::countsQtAllocations());
    }

    void warmFramesAllocateNothing_data()
    {
        QTest::addColumn<int>("bars");
        QTest::addColumn<double>("heightPt");
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<bool>("shadow");
        QTest::addColumn<QString>("preset");
        for (const char* preset : {"signature", "rainbow", "mono"}) {
            for (bool shadow : {false, true}) {
                const QString suffix = QStringLiteral(" %1%2").arg(preset, shadow ? " shadow" : "");
                QTest::newRow(qPrintable("strip" + suffix)) << 28 << 22.0 << 2.0 << shadow << preset;
                QTest::newRow(qPrintable("compact" + suffix)) << 14 << 22.0 << 2.0 << shadow << preset;
                QTest::newRow(qPrintable("one bar" + suffix)) << 1 << 22.0 << 2.0 << shadow << preset;
                // Gaps are as wide as bars, so 28 bars and 27 gaps make 55 equal widths, and 349.0
                // / 55.0 spreads them over 349 in total.
                QTest::newRow(qPrintable("notch" + suffix)) << 28 << 54.0 << 349.0 / 55.0 << shadow << preset;
            }
        }
    }

    void warmFramesAllocateNothing()
    {
        QFETCH(int, bars);
        QFETCH(double, heightPt);
        QFETCH(double, barWidth);
        QFETCH(bool, shadow);
        QFETCH(QString, preset);
        RenderStyle style;
        Palette::applyTo(style, preset, Qt::white);
        style.barCount = bars;
        style.barWidth = style.gap = barWidth;
        style.shadow = shadow;
        BarRenderer renderer;
        QImage image(renderer.pixelSize(style, heightPt, 2.0), QImage::Format_ARGB32_Premultiplied);

        FrameState frames[8];
        for (int t = 0; t < 8; ++t) {
            frames[t].presence = 0.2f * t;
            for (int i = 0; i < frames[t].bandCount; ++i) {
                // Bands stay within 0.05 and 0.95, shifted from frame to frame; a peak sits 0.15
                // higher but is capped, so a band of 0.95 gets a peak of 1.0 and not 1.1.
                frames[t].bands[i] = float(0.5 + 0.45 * std::sin(0.4 * i + t));
                frames[t].peaks[i] = std::min(1.0f, frames[t].bands[i] + 0.15f);
            }
        }
        // This render is left out of the count: it fills the caches for this style and size.
        renderer.render(frames[0], style, heightPt, 2.0, image);

        const long before = heapBlocks();
        // Five rounds through the eight frames, so levels, peaks and presence change between
        // renders while style and size stay fixed.
        for (int t = 0; t < 40; ++t)
            renderer.render(frames[t % 8], style, heightPt, 2.0, image);
        QCOMPARE(heapBlocks() - before, 0L);
    }
};

QTEST_MAIN(TestBarsAllocation)
#include "tst_bars_allocation.moc"
