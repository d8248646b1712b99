// Once warm, a frame of the mirror, ring and terrain looks allocates nothing, and one of the lines look
// only the painter's own few blocks, whatever the number of columns, segments or rows: the looks keep
// their arrays, outlines, coverage buffers and gradient colours from frame to frame. (Not built for the sanitizers,
// which replace malloc.)
#include "LookProbe.h"
#include "support/HeapCounter.h"


#include <QGuiApplication>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace sonarglow;
using namespace sonarglow::test;

using StyleEdit = std::function<void(RenderStyle&)>;
Q_DECLARE_METATYPE(StyleEdit)

namespace {

FrameState busyFrame(std::uint32_t seq)
{
    FrameState frame;
    frame.seq = seq;
    frame.presence = 0.5f + 0.5f * float(std::sin(seq * 0.3)); // the opacity moves too
    for (int i = 0; i < frame.bandCount; ++i)
        frame.bands[i] = float(0.5 + 0.45 * std::sin(0.37 * i + 0.21 * seq));
    return frame;
}

// Blocks allocated per frame once 100 frames have warmed the look (and filled the terrain's history).
double allocationsPerFrame(const QString& id, const RenderStyle& style, QSize size)
{
    std::unique_ptr<Visualiser> look = makeLook(id);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t seq = 1;
    for (; seq <= 100; ++seq)
        look->render(busyFrame(seq), style, size.height() / 2.0, 2.0, image);
    const long before = heapBlocks();
    constexpr int kFrames = 10;
    for (int i = 0; i < kFrames; ++i, ++seq)
        look->render(busyFrame(seq), style, size.height() / 2.0, 2.0, image);
    return double(heapBlocks() - before) / kFrames;
}

} // namespace

class TestLooksAllocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(test::countsQtAllocations());
    }

    void countDoesNotGrowWithTheDetail_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<StyleEdit>("fewer");
        QTest::addColumn<StyleEdit>("more");
        for (const char* preset : {"signature", "rainbow"}) {
            const QString p = QString::fromLatin1(preset);
            QTest::newRow(qPrintable("lines, 8 or 512 columns, " + p))
                << QStringLiteral("lines") << p << QSize(182, 44)
                << StyleEdit([](RenderStyle& s) { s.lines.count = 8; })
                << StyleEdit([](RenderStyle& s) { s.lines.count = 512; });
            QTest::newRow(qPrintable("mirror, 8 or 512 columns, " + p))
                << QStringLiteral("mirror") << p << QSize(357, 54)
                << StyleEdit([](RenderStyle& s) { s.mirror.count = 8; })
                << StyleEdit([](RenderStyle& s) { s.mirror.count = 512; });
            QTest::newRow(qPrintable("mirror, overlapping bars, " + p))
                << QStringLiteral("mirror") << p << QSize(182, 44)
                << StyleEdit([](RenderStyle& s) { s.mirror.count = 8; s.mirror.widthPt = 40.0; })
                << StyleEdit([](RenderStyle& s) { s.mirror.count = 512; s.mirror.widthPt = 40.0; });
            QTest::newRow(qPrintable("ring, 12 or 1024 segments, " + p))
                << QStringLiteral("ring") << p << QSize(108, 108)
                << StyleEdit([](RenderStyle& s) { s.ring.segments = 12; })
                << StyleEdit([](RenderStyle& s) { s.ring.segments = 1024; });
            QTest::newRow(qPrintable("terrain, 4 or 96 rows, " + p))
                << QStringLiteral("ridge") << p << QSize(98, 44)
                << StyleEdit([](RenderStyle& s) { s.ridge.rows = 4; })
                << StyleEdit([](RenderStyle& s) { s.ridge.rows = 96; });
            QTest::newRow(qPrintable("terrain, 1 or 4 points per band, " + p))
                << QStringLiteral("ridge") << p << QSize(98, 44)
                << StyleEdit([](RenderStyle& s) { s.ridge.subdivision = 1; })
                << StyleEdit([](RenderStyle& s) { s.ridge.subdivision = 4; });
        }
    }

    void countDoesNotGrowWithTheDetail()
    {
        QFETCH(QString, look);
        QFETCH(QString, preset);
        QFETCH(QSize, size);
        QFETCH(StyleEdit, fewer);
        QFETCH(StyleEdit, more);
        RenderStyle small = styleFor(preset);
        fewer(small);
        RenderStyle large = styleFor(preset);
        more(large);
        const double few = allocationsPerFrame(look, small, size);
        const double many = allocationsPerFrame(look, large, size);
        qInfo("%s: %.2f and %.2f blocks per frame", qPrintable(look), few, many);
        QCOMPARE(many, few);
        // Only the lines look opens a painter (for its plain rectangles), which keeps a little state of
        // its own per session; the others draw without one.
        if (look != QLatin1String("lines"))
            QCOMPARE(few, 0.0);
    }
};

QTEST_MAIN(TestLooksAllocation)
#include "tst_looks_allocation.moc"
