// Time of one frame of the lines, mirror, ring and terrain looks at the surfaces' sizes over a few
// hundred animated frames, with the median and the 99th percentile of the single frames.
#include "visualisers/LineRenderer.h"
#include "visualisers/MirrorRenderer.h"
#include "visualisers/Palette.h"
#include "visualisers/RidgeRenderer.h"
#include "visualisers/RingRenderer.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace sonarglow;

namespace {

// These values travel through the benchmark's integer arguments and also index kLooks and
// kSurfaces in BM_LookRender, so the order here and in those arrays must stay the same.
enum Look { Lines, Mirror, Ring, Ridge };
enum Surface { Strip, Compact, Notch };

// A lively frame: every band at a different level, moving from frame to frame.
FrameState busyFrame(int tick)
{
    FrameState frame;
    frame.seq = std::uint32_t(tick + 1);
    frame.presence = 1.0f;
    // The product of sine and cosine stays within -1 and 1, so each band lies between 0.05 and
    // 0.95 and never reaches silence or full scale.
    for (int i = 0; i < frame.bandCount; ++i)
        frame.bands[i] = float(0.5 + 0.45 * std::sin(0.37 * i + 0.21 * tick) * std::cos(0.05 * tick + i));
    return frame;
}

std::unique_ptr<Visualiser> makeLook(Look look)
{
    switch (look) {
    case Lines: return std::make_unique<LineRenderer>();
    case Mirror: return std::make_unique<MirrorRenderer>();
    case Ring: return std::make_unique<RingRenderer>();
    case Ridge: return std::make_unique<RidgeRenderer>();
    }
    // Reached only for a value outside the enum; BM_LookRender dereferences the result without a
    // check, so a new look needs its case above.
    return nullptr;
}

// args: look, surface, preset (0 signature, 1 rainbow)
void BM_LookRender(benchmark::State& state)
{
    const Look look = Look(state.range(0));
    const Surface surface = Surface(state.range(1));
    RenderStyle style;
    Palette::applyTo(style, state.range(2) ? QStringLiteral("rainbow") : QStringLiteral("signature"), Qt::white);
    style.barCount = surface == Compact ? 14 : 28;
    double heightPt = 22.0;
    if (surface == Notch) {
        // The expanded notch panel: 357 pt of bars, 54 pt tall.
        heightPt = 54.0;
        // 28 bars and the 27 gaps between them make 55 equal parts, so each is (357 - 8) / 55,
        // about 6.35 pt.
        style.barWidth = style.gap = (357.0 - 8.0) / 55.0;
    }
    const double ratio = 2.0;
    std::unique_ptr<Visualiser> renderer = makeLook(look);
    QImage image(renderer->pixelSize(style, heightPt, ratio), QImage::Format_ARGB32_Premultiplied);

    // The frames are computed up front, so the sines and cosines stay out of the measured loop.
    constexpr int kFrames = 64;
    std::vector<FrameState> frames;
    for (int t = 0; t < kFrames; ++t)
        frames.push_back(busyFrame(t));
    // Warm: the springs moving and the terrain's history full.
    int tick = 0;
    for (; tick < 200; ++tick) {
        FrameState frame = frames[std::size_t(tick % kFrames)];
        // The 64 stored frames repeat, but the sequence number has to keep rising, so it is
        // rewritten on a copy: 1 to 200 here, from 201 in the timed loop.
        frame.seq = std::uint32_t(tick + 1);
        renderer->render(frame, style, heightPt, ratio, image);
    }

    std::vector<double> micros;
    // Room for every sample is taken beforehand, so the vector does not reallocate between two
    // timed frames.
    micros.reserve(std::size_t(state.max_iterations));
    for (auto _ : state) {
        FrameState frame = frames[std::size_t(tick % kFrames)];
        // The frame was picked with the old tick: the first timed pass has tick 200, uses frame
        // 200 % 64 = 8 and gets sequence 201.
        frame.seq = std::uint32_t(++tick);
        const auto start = std::chrono::steady_clock::now();
        renderer->render(frame, style, heightPt, ratio, image);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(image.constBits());
    }
    std::sort(micros.begin(), micros.end());
    // With 600 samples the median is index 300, the upper of the two middle values, and the 99th
    // percentile is index 594. Both need the sorted order and at least one sample.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    static const char* const kLooks[] = {"lines", "mirror", "ring", "terrain"};
    static const char* const kSurfaces[] = {"strip", "compact", "notch"};
    state.SetLabel(QStringLiteral("%1 %2 %3 %4x%5")
                       .arg(QLatin1String(kLooks[look]), QLatin1String(kSurfaces[surface]),
                            state.range(2) ? QStringLiteral("rainbow") : QStringLiteral("signature"))
                       .arg(image.width())
                       .arg(image.height())
                       .toStdString());
}

void cases(benchmark::internal::Benchmark* bench)
{
    for (int look : {Lines, Mirror, Ring, Ridge})
        for (int rainbow : {0, 1})
            for (int surface : {Strip, Compact, Notch})
                bench->Args({look, surface, rainbow});
}

} // namespace

// The fixed count gives each of the 24 cases the same number of samples, so their percentiles
// compare.
BENCHMARK(BM_LookRender)->Apply(cases)->Iterations(600)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Must be set before the application object is built, since Qt picks its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
