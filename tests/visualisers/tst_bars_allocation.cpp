// Once its caches are warm, a frame of the bars look allocates nothing, at any bar count and image size.
#include "visualisers/BarRenderer.h"
#include "visualisers/Palette.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdlib>

// Every heap block of the process is counted: operator new, Qt's containers and QImage all end in malloc.
// The C library's own entry points do the work. (Not built for the sanitizers, which replace malloc.)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
}

namespace {
std::atomic<long> allocations{0};
}

extern "C" {

void* malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

void free(void* p)
{
    __libc_free(p);
}

} // extern "C"

using namespace sonarglow;

class TestBarsAllocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The counter sees what Qt allocates.
        const long before = allocations.load();
        QList<int> list(1000, 0);
        QVERIFY(allocations.load() > before);
        QVERIFY(!list.isEmpty());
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
                frames[t].bands[i] = float(0.5 + 0.45 * std::sin(0.4 * i + t));
                frames[t].peaks[i] = std::min(1.0f, frames[t].bands[i] + 0.15f);
            }
        }
        renderer.render(frames[0], style, heightPt, 2.0, image);

        const long before = allocations.load();
        for (int t = 0; t < 40; ++t)
            renderer.render(frames[t % 8], style, heightPt, 2.0, image);
        QCOMPARE(allocations.load() - before, 0L);
    }
};

QTEST_MAIN(TestBarsAllocation)
#include "tst_bars_allocation.moc"
