// The main thread's share of usage analytics: recording one event with two segmentation pairs through
// the service, and the event that fills the queue and packs 100 events into one request.
#include "platform/analytics/AnalyticsKit.h"
#include "platform/testing/FakeAnalyticsTransport.h"
#include "services/UsageAnalytics.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace sonarglow;

namespace {

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233");

void serviceEventWithTwoPairs(benchmark::State& state)
{
    UsageAnalytics::Tuning tuning;
    tuning.transport = [](const QString&, std::chrono::milliseconds) {
        return std::make_shared<FakeAnalyticsTransport>();
    };
    UsageAnalytics service(kKey, QStringLiteral("http://127.0.0.1:9"), tuning, nullptr);
    const QMap<QString, QVariant> properties{{QStringLiteral("look"), QStringLiteral("ring")},
                                             {QStringLiteral("specific"), true}};
    for (auto _ : state)
        service.event(QStringLiteral("look_changed"), properties);
}

void packHundredEvents(benchmark::State& state)
{
    AnalyticsKit kit;
    kit.setDeviceId(QString(64, QLatin1Char('a')));
    kit.setTransport(std::make_shared<FakeAnalyticsTransport>());
    kit.start(kKey, false);
    const QMap<QString, QString> segmentation{{QStringLiteral("look"), QStringLiteral("ring")},
                                              {QStringLiteral("specific"), QStringLiteral("true")}};
    for (auto _ : state) {
        for (int i = 0; i < 99; ++i)
            kit.recordEvent(QStringLiteral("look_changed"), segmentation, 1);
        const auto start = std::chrono::steady_clock::now();
        kit.recordEvent(QStringLiteral("look_changed"), segmentation, 1); // the hundredth packs
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

} // namespace

BENCHMARK(serviceEventWithTwoPairs)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(packHundredEvents)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // The service's switch lives in a settings store of its own for the run.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
