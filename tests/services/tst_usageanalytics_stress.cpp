// The service on the main thread while its kit's threads send to a transport that answers slowly
// and fails at random: events and properties, off and on, and destruction interleaved. Every
// request reaches the server at most once and in the order it was queued; no kit thread outlives
// its service. Also run under ThreadSanitizer.
#include "platform/testing/FakeAnalyticsTransport.h"
#include "services/UsageAnalytics.h"
#include "support/AnalyticsProbe.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <random>
#include <thread>

using namespace sonarglow;
using namespace sonarglow::test;
using namespace std::chrono_literals;

namespace {

// Whether the call numbered `index` succeeds: about one in four fails.
bool succeeds(int index)
{
    return (std::uint32_t(index) * 2654435761u) % 4 != 0;
}

} // namespace

class TestUsageAnalyticsStress : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void interleaved()
    {
        std::mt19937 random(20240615);
        for (int lifetime = 0; lifetime < 12; ++lifetime) {
            auto transport = std::make_shared<FakeAnalyticsTransport>();
            transport->setAnswer([](const FakeAnalyticsTransport::Call&, int index) {
                if (index % 3 == 0)
                    std::this_thread::sleep_for(200us); // a slow server
                return succeeds(index) ? FakeAnalyticsTransport::success() : FakeAnalyticsTransport::failure();
            });
            UsageAnalytics::Tuning tuning;
            tuning.updateInterval = 1ms;
            tuning.settingsHour = 1ms; // a settings request every 4 ms
            tuning.transport = [transport](const QString&, std::chrono::milliseconds) { return transport; };
            auto service = std::make_unique<UsageAnalytics>(QStringLiteral("00112233445566778899aabbccddeeff00112233"),
                                                            QStringLiteral("http://127.0.0.1:9"), tuning, nullptr);

            const int steps = 300 + int(random() % 300);
            for (int step = 0; step < steps; ++step) {
                switch (random() % 16) {
                case 0:
                    service->setEnabled(!service->enabled());
                    break;
                case 1:
                case 2:
                case 3:
                    service->property(QStringLiteral("n"), QString::number(step));
                    break;
                default:
                    service->event(QStringLiteral("e"), {{QStringLiteral("step"), step}, {QStringLiteral("on"), true}});
                    break;
                }
                if (step % 50 == 0)
                    std::this_thread::sleep_for(1ms);
            }
            service.reset();
            QVERIFY(kitThreadsGone());
            QVERIFY(transport->waitingCalls() == 0);

            // Delivered details carry their step: increasing, each once.
            int lastStep = -1;
            const QList<FakeAnalyticsTransport::Call> calls = transport->calls();
            for (int i = 0; i < calls.size(); ++i) {
                if (calls[i].path != "/i" || !succeeds(i))
                    continue;
                const QString summary = requestSummary(calls[i].data);
                QVERIFY2(summary != QLatin1String("unknown"), calls[i].data.constData());
                if (!summary.startsWith(QLatin1String("details n=")))
                    continue;
                const int step = summary.mid(10).toInt();
                QVERIFY2(step > lastStep, qPrintable(QStringLiteral("step %1 after %2").arg(step).arg(lastStep)));
                lastStep = step;
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestUsageAnalyticsStress)
#include "tst_usageanalytics_stress.moc"
