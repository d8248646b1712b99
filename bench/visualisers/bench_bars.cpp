// Time of one frame of the bars look at the surfaces' sizes, in each colour mode, with and without shadow.
#include "visualisers/BarRenderer.h"
#include "visualisers/Palette.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace sonarglow;

namespace {

// A lively frame: every band and peak at a different level.
FrameState busyFrame(int tick)
{
    FrameState frame;
    frame.seq = std::uint32_t(tick + 1);
    frame.presence = 1.0f;
    for (int i = 0; i < frame.bandCount; ++i) {
        frame.bands[i] = float(0.5 + 0.45 * std::sin(0.37 * i + 0.1 * tick));
        frame.peaks[i] = std::min(1.0f, frame.bands[i] + 0.2f);
    }
    return frame;
}

// args: bar count, height in points, device pixel ratio x 10, shadow, preset (0 signature, 1 rainbow)
void BM_BarRender(benchmark::State& state)
{
    RenderStyle style;
    style.barCount = int(state.range(0));
    const double heightPt = double(state.range(1));
    const double ratio = state.range(2) / 10.0;
    style.shadow = state.range(3) != 0;
    Palette::applyTo(style, state.range(4) ? QStringLiteral("rainbow") : QStringLiteral("signature"),
                     Qt::white);
    if (style.barCount > 28) {
        // The expanded notch panel, 357 pt wide: bars and gaps share the width, no shadow of its own.
        style.barCount = 28;
        style.barWidth = style.gap = (357.0 - 8.0) / 55.0;
        style.peakRadius = std::max(style.barWidth * 0.45, 1.0);
        style.minBarHeight = style.barWidth;
        style.padTop = 4.0;
        style.padBottom = 5.0;
    }
    BarRenderer renderer;
    QImage image(renderer.pixelSize(style, heightPt, ratio), QImage::Format_ARGB32_Premultiplied);
    FrameState frames[16];
    for (int t = 0; t < 16; ++t)
        frames[t] = busyFrame(t);
    int tick = 0;
    for (auto _ : state) {
        renderer.render(frames[tick++ & 15], style, heightPt, ratio, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()).toStdString());
}

void sizes(benchmark::internal::Benchmark* bench)
{
    for (int shadow : {0, 1})
        for (int rainbow : {0, 1}) {
            bench->Args({28, 22, 20, shadow, rainbow});     // strip
            bench->Args({14, 22, 20, shadow, rainbow});     // compact strip
            bench->Args({29, 54, 20, shadow, rainbow});     // expanded notch
        }
}

} // namespace

BENCHMARK(BM_BarRender)->Apply(sizes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
