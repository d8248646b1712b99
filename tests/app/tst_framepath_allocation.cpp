// With the glow off, a surface's tick allocates no image once warm: the frame is drawn in place into the
// one of its three images that the presenter is not holding. With the bars look, whose drawing allocates
// nothing, the whole tick allocates nothing; the painted looks allocate small blocks of their own.
// (Not run under the sanitizers, which replace malloc themselves.)
#include "app/FramePath.h"
#include "app/LookTuning.h"
#include "app/Settings.h"

#include "analysis/DspWorker.h"
#include "capture/SampleRing.h"

#include "support/HeapCounter.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

namespace sonarglow {

using test::heapBlocks;
using test::largeHeapBlocks;

namespace {

// Holds the last two images it was shown, as the real presenters do.
class HoldingPresenter : public BarPresenter {
public:
    using BarPresenter::BarPresenter;
    bool install() override { return true; }
    void remove() override {}
    double heightPt() const override { return 22.0; }
    double devicePixelRatio() const override { return 2.0; }
    void setWidthPt(double) override {}
    void present(const QImage& image) override { m_held[++m_presented % 2] = image; }
    bool isVisibleOnScreen() const override { return true; }
    void setPreferredFps(int) override {}
    void startClock() override {}
    void stopClock() override {}
    bool isClockRunning() const override { return true; }

    QImage m_held[2];
    int m_presented = 0;
};

} // namespace

class TestFramePathAllocation : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QVERIFY(test::countsQtAllocations());
    }

    void warmTicksAllocateNothing_data()
    {
        QTest::addColumn<QString>("look");
        for (const char* look : {"bars", "lines", "mirror", "ring", "ridge"})
            QTest::newRow(look) << QString::fromLatin1(look);
    }
    void warmTicksAllocateNothing()
    {
        QFETCH(QString, look);
        auto ring = std::make_unique<SampleRing>();
        DspWorker worker;
        worker.ring = ring.get();
        worker.setFormat(48000.0, 1);
        worker.tick();
        std::vector<float> block(std::size_t(worker.spectrumAnalyzer().fftSize()));
        std::uint64_t phase = 0;
        auto publish = [&] {
            for (float& sample : block)
                sample = float(0.4 * std::sin(2.0 * M_PI * 440.0 * double(phase++) / 48000.0));
            ring->push(block.data(), std::uint32_t(block.size()));
            worker.tick();
        };

        AppOptions options;
        options.viz = look;
        Settings settings(nullptr, QStringLiteral("sonarglow"));
        LookTuning tuning(options, settings);
        tuning.load();
        tuning.setBloom(look, RenderStyle::Bloom{}); // the glow off
        FramePath path(options, settings, tuning);
        path.setWorker(&worker);
        Surface drawn;
        auto* presenter = new HoldingPresenter(nullptr);
        drawn.presenter.reset(presenter);
        drawn.visualiser = FramePath::makeVisualiser(look);
        path.onGeometryChanged(drawn);
        QVERIFY(!drawn.style.bloom.enabled);
        // Warm: the terrain fills its row history first.
        for (int i = 0; i < 100; ++i) {
            publish();
            path.onFrameDue(drawn);
        }

        test::setLargeBlockSize(std::size_t(drawn.frames[0].sizeInBytes()));
        long during = 0;
        long imageSized = 0;
        for (int i = 0; i < 60; ++i) {
            publish();
            const long before = heapBlocks();
            const long imagesBefore = largeHeapBlocks();
            path.onFrameDue(drawn);
            during += heapBlocks() - before;
            imageSized += largeHeapBlocks() - imagesBefore;
        }
        test::clearLargeBlockSize();
        QCOMPARE(presenter->m_presented, 161);
        QCOMPARE(imageSized, 0L);
        if (look == QLatin1String("bars"))
            QCOMPARE(during, 0L);
    }
};

} // namespace sonarglow

QTEST_MAIN(sonarglow::TestFramePathAllocation)
#include "tst_framepath_allocation.moc"
