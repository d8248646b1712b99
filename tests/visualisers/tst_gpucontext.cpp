/*
 * Checks who keeps the shared QRhi alive: a probe leaves none behind, users hold the same one, and
 * it goes with its last holder. Destruction is seen through counters hooked onto the QRhi, while
 * failures and unsuitable backends are staged by swapping the factory that makes it. The tests
 * share that static state, so each has to let go of its references and the factory has to be put
 * back in between.
 */
#include "support/HarnessCheck.h"
#include "visualisers/GpuContext.h"
#include "visualisers/GpuPost.h"
#include "visualisers/RhiPrivate.h"
#include "visualisers/StrandRenderer.h"

#include <QtTest>

using namespace sonarglow;

class TestGpuContext : public QObject
{
    Q_OBJECT

private slots:
    void availabilityProbeKeepsNoContext();
    void usersShareOneRhi();
    void renderersShareOneRhi();
    void newRhiAfterAllReleased();
    void failureIsRetried();
    void nullBackendRefused();
    void cleanup();

private:
    // Counts destructions of a QRhi through its clean-up callbacks.
    static void watch(QRhi* rhi, int* destroyed)
    {
        // The callback runs while the QRhi is being destroyed and writes through the pointer, so
        // the counter must outlive the QRhi.
        rhi->addCleanupCallback([destroyed](QRhi*) { ++*destroyed; });
    }
};

// QtTest calls this after each test function, also after a failed one. The empty factory brings
// back the default, which the tests asking for a real OpenGL context depend on.
void TestGpuContext::cleanup()
{
    GpuContext::setFactory({});
}

void TestGpuContext::availabilityProbeKeepsNoContext()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    QVERIFY(!GpuContext::isInUse());
    QVERIFY(GpuContext::isAvailable());
    QVERIFY(!GpuContext::isInUse());
    QVERIFY(GpuPost::isAvailable());
    QVERIFY(StrandRenderer::isAvailable());
    QVERIFY(!GpuContext::isInUse());

    // The answer is cached for the run, even when the GPU goes away afterwards.
    GpuContext::setFactory([] { return std::shared_ptr<QRhi>(); });
    QVERIFY(GpuContext::isAvailable());
    QVERIFY(StrandRenderer::isAvailable());
}

void TestGpuContext::usersShareOneRhi()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    std::shared_ptr<QRhi> first = GpuContext::acquire();
    QVERIFY(first);
    // OpenGLES2 is Qt's name for its OpenGL backend as a whole, desktop OpenGL included.
    QCOMPARE(first->backend(), QRhi::OpenGLES2);
    std::shared_ptr<QRhi> second = GpuContext::acquire();
    QCOMPARE(second.get(), first.get());
    QVERIFY(GpuContext::isInUse());

    int destroyed = 0;
    watch(first.get(), &destroyed);
    first.reset();
    QCOMPARE(destroyed, 0);
    QVERIFY(GpuContext::isInUse());
    second.reset();
    QCOMPARE(destroyed, 1);
    QVERIFY(!GpuContext::isInUse());
}

void TestGpuContext::renderersShareOneRhi()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    RenderStyle style;
    style.topColour = Qt::white;
    style.bottomColour = Qt::white;
    style.bloom.enabled = true;
    FrameState frame;
    QImage image(64, 16, QImage::Format_ARGB32_Premultiplied);

    auto strands = std::make_unique<StrandRenderer>();
    strands->render(frame, style, 16.0, 1.0, image);
    int destroyed = 0;
    // The strand renderer already holds the QRhi from its first render, so this temporary
    // reference only adds to it. Without that holder the QRhi would die at the end of this
    // statement and the count would start at 1.
    watch(GpuContext::acquire().get(), &destroyed);
    auto post = std::make_unique<GpuPost>();
    post->apply(image, style.bloom);
    QVERIFY(!post->hasFailed());

    // The post-processor took its own reference in apply(), so the QRhi has to survive the
    // renderer that first asked for it.
    strands.reset();
    QCOMPARE(destroyed, 0);
    post.reset();
    QCOMPARE(destroyed, 1);
    QVERIFY(!GpuContext::isInUse());
}

void TestGpuContext::newRhiAfterAllReleased()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    int destroyed = 0;
    std::shared_ptr<QRhi> rhi = GpuContext::acquire();
    QVERIFY(rhi);
    watch(rhi.get(), &destroyed);
    rhi.reset();
    QCOMPARE(destroyed, 1);

    rhi = GpuContext::acquire();
    QVERIFY(rhi);
    QVERIFY(GpuContext::isInUse());
    // A second counter tells the two QRhis apart: the old one staying at 1 shows that its callback
    // did not run again.
    int destroyedAgain = 0;
    watch(rhi.get(), &destroyedAgain);
    rhi.reset();
    QCOMPARE(destroyedAgain, 1);
    QCOMPARE(destroyed, 1);
}

void TestGpuContext::failureIsRetried()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    int attempts = 0;
    GpuContext::setFactory([&attempts] {
        ++attempts;
        // Attempts 1 and 2 yield nothing and attempt 3 a real context, so the count also shows
        // that each failed acquire() asked the factory exactly once.
        return attempts < 3 ? std::shared_ptr<QRhi>() : GpuContext::createOpenGl();
    });
    QVERIFY(!GpuContext::acquire());
    QVERIFY(!GpuContext::acquire());
    QVERIFY(!GpuContext::isInUse());
    std::shared_ptr<QRhi> rhi = GpuContext::acquire();
    QVERIFY(rhi);
    QCOMPARE(attempts, 3);
    // Held now: further users get it without another attempt.
    QCOMPARE(GpuContext::acquire().get(), rhi.get());
    QCOMPARE(attempts, 3);
}

// Needs no display, since Qt's Null backend works without a GPU.
void TestGpuContext::nullBackendRefused()
{
    int made = 0;
    int destroyed = 0;
    GpuContext::setFactory([&] {
        QRhiNullInitParams params;
        std::shared_ptr<QRhi> rhi(QRhi::create(QRhi::Null, &params));
        if (rhi) {
            ++made;
            // Hooked up inside the factory because acquire() returns null here, so the test never
            // gets hold of this QRhi; the counter shows that the refused one is freed at once.
            watch(rhi.get(), &destroyed);
        }
        return rhi;
    });
    QVERIFY(!GpuContext::acquire());
    QCOMPARE(made, 1);
    QCOMPARE(destroyed, 1);
    QVERIFY(!GpuContext::isInUse());

    // A renderer that gets no real GPU switches itself off and shows nothing.
    StrandRenderer strands;
    QImage image(32, 8, QImage::Format_ARGB32_Premultiplied);
    // Filled with red first, so a transparent pixel afterwards proves that render() cleared the
    // image and did not just leave it alone.
    image.fill(Qt::red);
    strands.render(FrameState(), RenderStyle(), 8.0, 1.0, image);
    QVERIFY(strands.isDisabled());
    QCOMPARE(image.pixel(3, 3), qRgba(0, 0, 0, 0));
}

QTEST_MAIN(TestGpuContext)
#include "tst_gpucontext.moc"
