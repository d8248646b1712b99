// Frame cost of the GPU looks on whatever OpenGL the display offers (llvmpipe on the build machines).
// Run under a display: scripts/in-harness build/bench/visualisers/bench_gpu
// Each benchmark draws a few frames first, so shader compilation and first-use work are not timed, and
// measures wall time, since a software rasteriser works on its own threads.

#include "visualisers/GpuContext.h"
#include "visualisers/GpuPost.h"
#include "visualisers/StrandRenderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace sonarglow;

namespace {

constexpr int kWarmFrames = 5;

FrameState frameAt(int n)
{
    FrameState frame;
    frame.seq = std::uint32_t(n + 1);
    frame.presence = 1.0f;
    for (int i = 0; i < frame.bandCount; ++i)
        frame.bands[i] = float(0.5 + 0.45 * std::sin(0.3 * i + 0.1 * n));
    return frame;
}

RenderStyle stripStyle()
{
    RenderStyle style;
    style.topColour = QColor(0x22, 0xd3, 0xee);
    style.bottomColour = QColor(0x7c, 0x3a, 0xed);
    style.bloom.enabled = true;
    return style;
}

void strandsRender(benchmark::State& state)
{
    RenderStyle style = stripStyle();
    style.strands.count = int(state.range(0));
    if (state.range(1) > 0)
        style.strands.pointsPerStrand = int(state.range(1));
    StrandRenderer renderer;
    QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (; n < kWarmFrames; ++n)
        renderer.render(frameAt(n), style, 22.0, 2.0, image);
    if (renderer.isDisabled()) {
        state.SkipWithError("no GPU context");
        return;
    }
    for (auto _ : state) {
        renderer.render(frameAt(n++), style, 22.0, 2.0, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void glowApply(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    // A bars-like picture with bright parts, redrawn into the same image each frame as the frame path does.
    QImage source(size, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    {
        QPainter painter(&source);
        for (int x = 4; x + 4 < size.width(); x += 6)
            painter.fillRect(x, size.height() / 3 + (x % 17), 4, size.height(), QColor(0x22, 0xd3, 0xee));
    }
    QImage image = source.copy();
    const RenderStyle style = stripStyle();
    GpuPost post;
    for (int n = 0; n < kWarmFrames; ++n) {
        std::memcpy(image.bits(), source.constBits(), size_t(source.sizeInBytes()));
        post.apply(image, style.bloom);
    }
    if (post.hasFailed()) {
        state.SkipWithError("no GPU context");
        return;
    }
    for (auto _ : state) {
        std::memcpy(image.bits(), source.constBits(), size_t(source.sizeInBytes()));
        post.apply(image, style.bloom);
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

// Strands, points per strand (0: the default 200). The vertex work grows with both.
BENCHMARK(strandsRender)->Name("StrandRenderer::render/strands/points")->Args({64, 0})->Args({2048, 0})
    ->Args({64, 100})->Args({64, 50})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(glowApply)->Name("GpuPost::apply/size")->Args({182, 44})->Args({714, 108})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const QByteArray threads = qgetenv("LP_NUM_THREADS");
    benchmark::AddCustomContext("LP_NUM_THREADS",
                                threads.isEmpty() ? "unset (llvmpipe: one per core)" : threads.toStdString());
    if (!GpuContext::isAvailable()) {
        std::fprintf(stderr, "sonarglow: no GPU context on this display\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
