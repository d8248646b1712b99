// The cost of handing one frame to the strip on the real shell: the presenter wraps the image and the
// status item paints it into the window system's backing store (the only copy of the pixels). Needs an
// X display (run it inside the harness).
#include "surfaces/StripPresenter.h"

#include <QGuiApplication>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace sonarglow;

namespace {
void presentToStrip(benchmark::State& state)
{
    StripPresenter strip;
    if (!strip.install()) {
        state.SkipWithError("no status item on this platform");
        return;
    }
    strip.setWidthPt(108);
    if (!QTest::qWaitFor([&] { return strip.isVisibleOnScreen(); }, 2000)) {
        state.SkipWithError("the status item was not shown");
        return;
    }
    const double ratio = strip.devicePixelRatio();
    const QSize size(int(108 * ratio), int(strip.heightPt() * ratio));
    QImage frames[2] = {QImage(size, QImage::Format_ARGB32_Premultiplied),
                        QImage(size, QImage::Format_ARGB32_Premultiplied)};
    frames[0].fill(Qt::red);
    frames[1].fill(Qt::blue);
    int front = 0;
    for (auto _ : state) {
        strip.present(frames[front]);
        front = 1 - front;
    }
    state.SetLabel(QStringLiteral("%1x%2 px").arg(size.width()).arg(size.height()).toStdString());
}
BENCHMARK(presentToStrip)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
