// The meter's threads at once, for ThreadSanitizer: rebuilds of changing sets (the meter thread),
// callbacks (the hardware's IO thread), level lookups and stop / enable (the main thread's calls).
#include "capture/AudioLevelMeter.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace sonarglow;
using Sim = SimulatedAudioHardware;

class AudioLevelMeterStress : public QObject {
    Q_OBJECT
private slots:
    void rebuildsCallbacksLookupsAndStops()
    {
        Sim hw;
        hw.setDefaultOutputDevice(hw.addDevice(Sim::DeviceSpec::output("speakers", "Speakers")));
        QList<quint32> processes;
        for (int i = 0; i < 12; ++i)
            processes << hw.addProcess(5000 + i, QString("org.example.app%1").arg(i));
        AudioLevelMeter meter(&hw);
        std::atomic<bool> done{false};
        std::atomic<long> lookups{0};
        std::atomic<int> rebuilds{0};
        std::atomic<int> impossible{0};

        std::thread rebuilder([&] {
            for (int round = 0; !done.load(); ++round) {
                // Sets that overlap, so some taps stay and some change.
                meter.setProcesses(processes.mid(round % 4, 6 + round % 5));
                rebuilds.fetch_add(1);
            }
        });
        std::thread io([&] {
            while (!done.load())
                hw.runCycles(1);
        });
        std::thread reader([&] {
            while (!done.load()) {
                for (quint32 process : processes) {
                    const float level = meter.levelDb(process);
                    meter.isAudible(process);
                    // The signals are at most 0.5: a level above 0 dB would be torn or stale memory.
                    if (!(level <= 0.0f && level >= -120.0f))
                        impossible.fetch_add(1);
                }
                lookups.fetch_add(1);
            }
        });
        std::thread stopper([&] {
            while (!done.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
                meter.stop();
                meter.setEnabled(true);
            }
        });

        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        done = true;
        rebuilder.join();
        io.join();
        reader.join();
        stopper.join();
        QVERIFY(rebuilds.load() > 0);
        QVERIFY(lookups.load() > 0);
        QCOMPARE(impossible.load(), 0);
        meter.stop();
        QVERIFY(hw.isEmpty());
    }
};

QTEST_GUILESS_MAIN(AudioLevelMeterStress)
#include "tst_audiolevelmeter_stress.moc"
