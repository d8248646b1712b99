/*
 * Checks what is left of the GPU drawing when no display can be reached: the strands leave a
 * cleared image, the glow leaves its input as it was, and the strands look turns into bars. main()
 * takes the display variables away before Qt starts, and every test relies on that.
 */
#include "app/App.h"
#include "visualisers/BarRenderer.h"
#include "visualisers/GpuContext.h"
#include "visualisers/GpuPost.h"
#include "visualisers/StrandRenderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QtTest>

using namespace sonarglow;

// A machine without a display has no GPU context. Its own process, since availability is probed
// once per process.
class TestGpuNoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void nothingAvailable();
    void strandsDrawNothing();
    void glowLeavesImage();
    void strandsLookBecomesBars();
};

void TestGpuNoDisplay::nothingAvailable()
{
    QVERIFY(!GpuContext::isAvailable());
    QVERIFY(!StrandRenderer::isAvailable());
    QVERIFY(!GpuPost::isAvailable());
    QVERIFY(!GpuContext::acquire());
    QVERIFY(!GpuContext::isInUse());
}

void TestGpuNoDisplay::strandsDrawNothing()
{
    StrandRenderer strands;
    QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
    // Green makes the clearing visible: render() has to wipe the old pixels to transparent even
    // though it can draw no strand.
    image.fill(Qt::green);
    FrameState frame;
    frame.presence = 1.0f;
    strands.render(frame, RenderStyle(), 22.0, 2.0, image);
    QVERIFY(strands.isDisabled());
    QCOMPARE(image.pixel(91, 22), qRgba(0, 0, 0, 0));
    QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 0, 0));
}

void TestGpuNoDisplay::glowLeavesImage()
{
    GpuPost post;
    QImage image(182, 44, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QImage before = image.copy();
    RenderStyle::Bloom bloom;
    bloom.enabled = true;
    post.apply(image, bloom);
    QVERIFY(post.hasFailed());
    QCOMPARE(image, before);
    // An apply() that does its work would leave ARGB32_Premultiplied here instead.
    QCOMPARE(image.format(), QImage::Format_RGB32);
}

void TestGpuNoDisplay::strandsLookBecomesBars()
{
    // Has to come before the call that warns; the test also fails if this exact warning never
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, "sonarglow: no GPU available for the strands look, using bars");
    const std::unique_ptr<Visualiser> look = App::makeVisualiser(QStringLiteral("strands"));
    QVERIFY(dynamic_cast<BarRenderer*>(look.get()));
}

int main(int argc, char** argv)
{
    // Must run before QGuiApplication is constructed, as the platform is chosen there.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestGpuNoDisplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gpunodisplay.moc"
